#include "paths/dos_path.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "fault/fault.h"

namespace nixo {

std::string DosName(std::string_view dataDir, std::string_view name) {
  std::string s(dataDir);
  s += name;
  return s;
}

std::optional<std::string> FindEntry(const std::string& dir, const std::string& name) {
  struct stat st{};
  // lstat: an entry of exactly this name wins even when it is a link, so the
  // checks that follow see the entry itself, not another one of like name.
  if (::lstat((dir + "/" + name).c_str(), &st) == 0) return name;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return std::nullopt;
  std::vector<std::string> found;
  while (dirent* e = ::readdir(d)) {
    if (::strcasecmp(e->d_name, name.c_str()) == 0) found.emplace_back(e->d_name);
  }
  ::closedir(d);
  if (found.empty()) return std::nullopt;
  if (found.size() == 1) return found.front();
  // Whichever one the folder lists first would be taken, and another program
  // might take the other: neither is.
  std::sort(found.begin(), found.end());
  throw PathFault(FaultKind::kFile, (dir == "/" ? "" : dir) + "/" + name,
                  found[0] + " and " + found[1] + " differ only in case; keep one");
}

std::string HostPath(std::string_view dosName) {
  std::string path(dosName);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  const std::size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  if (base.empty()) return path;
  const std::optional<std::string> entry = FindEntry(dir, base);
  if (!entry) return path;
  return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + *entry;
}

std::string HostFolder(std::string_view dataDir) {
  std::string folder(dataDir);
  for (char& c : folder) {
    if (c == '\\') c = '/';
  }
  return folder.empty() ? "." : folder;
}

std::optional<std::string> FindFile(std::string_view dosName) {
  std::string path = HostPath(dosName);
  struct stat st{};
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return path;
  return std::nullopt;
}

}  // namespace nixo
