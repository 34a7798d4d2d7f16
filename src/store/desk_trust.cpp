#include "store/desk_trust.h"

#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dos/dos_path.h"

namespace nixo {

namespace {

// Links followed from a program file before it is given up, as the kernel
// does for a path.
constexpr int kMaxLinks = 40;

bool OwnedByUserOrRoot(const struct stat& st) { return st.st_uid == ::geteuid() || st.st_uid == 0; }

bool OthersMayWrite(const struct stat& st) { return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0; }

std::string UserName(uid_t uid) {
  std::vector<char> buffer(4096);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    return found->pw_name;
  }
  return std::to_string(uid);
}

// "`what` belongs to another user ...", with the command that mends it.
std::string OtherOwner(const std::string& what, const struct stat& st, const std::string& hostPath) {
  return what + " belongs to another user (" + UserName(st.st_uid) + "); it must be yours: chown " +
         UserName(::geteuid()) + " " + ShellQuoted(hostPath);
}

std::string OthersWrite(const std::string& what, const std::string& hostPath) {
  return "group or others may write to " + what + "; make it yours alone: chmod go-w " +
         ShellQuoted(hostPath);
}

std::string KindOf(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return "a folder";
  if (S_ISFIFO(st.st_mode)) return "a FIFO";
  if (S_ISCHR(st.st_mode)) return "a character device";
  if (S_ISBLK(st.st_mode)) return "a block device";
  if (S_ISSOCK(st.st_mode)) return "a socket";
  return "no plain file";
}

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string Absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char cwd[PATH_MAX];
  if (::getcwd(cwd, sizeof cwd) == nullptr) return path;
  return std::string(cwd) + "/" + path;
}

// A folder nobody but the user (or root) can change: owned by one of them,
// and written by no one else, unless it is root's and sticky, where nobody
// may rename or remove another's entries.
std::string FolderProblem(const std::string& folder) {
  struct stat st{};
  if (::stat(folder.c_str(), &st) != 0) {
    return "cannot look at the folder " + folder + ": " + std::strerror(errno);
  }
  if (!OwnedByUserOrRoot(st)) return OtherOwner("the folder " + folder, st, folder);
  const bool rootsSticky = st.st_uid == 0 && (st.st_mode & S_ISVTX) != 0;
  if (OthersMayWrite(st) && !rootsSticky) return OthersWrite("the folder " + folder, folder);
  return "";
}

// Every folder from `folder` up to "/", as written (each step followed where
// it is a link) and as resolved, so that the folders holding a link on the
// way are checked as well as those its target lies in.
std::string FolderChainProblem(const std::string& folder) {
  std::vector<std::string> chains = {Absolute(folder)};
  char resolved[PATH_MAX];
  if (::realpath(folder.c_str(), resolved) == nullptr) {
    return "cannot look at the folder " + folder + ": " + std::strerror(errno);
  }
  if (chains[0] != resolved) chains.emplace_back(resolved);
  for (std::string path : chains) {
    for (;;) {
      const std::string problem = FolderProblem(path);
      if (!problem.empty()) return problem;
      if (path == "/") break;
      path = DirectoryOf(path);
    }
  }
  return "";
}

std::string ProgramProblem(const std::string& path, const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return path + " is " + KindOf(st) + ", not a program file";
  if (!OwnedByUserOrRoot(st)) return OtherOwner(path, st, path);
  if (OthersMayWrite(st)) return OthersWrite(path, path);
  return "";
}

std::string ReadLink(const std::string& path) {
  std::vector<char> target(PATH_MAX);
  const ssize_t got = ::readlink(path.c_str(), target.data(), target.size());
  if (got <= 0 || static_cast<std::size_t>(got) >= target.size()) return "";
  return std::string(target.data(), static_cast<std::size_t>(got));
}

}  // namespace

void CheckDeskFolder(const std::string& hostDir, const std::string& shownDir) {
  struct stat st{};
  if (::stat(hostDir.c_str(), &st) != 0) {
    throw StoreError(shownDir + ": cannot look at the desk folder: " + std::strerror(errno));
  }
  if (!OwnedByUserOrRoot(st)) {
    throw UntrustedDesk(shownDir + ": " + OtherOwner("the desk folder", st, hostDir));
  }
  if (OthersMayWrite(st)) {
    throw UntrustedDesk(shownDir + ": " + OthersWrite("the desk folder", hostDir));
  }
}

void CheckDeskFile(int fd, const std::string& shownName, const std::string& hostPath) {
  struct stat st{};
  if (::fstat(fd, &st) != 0) {
    throw StoreError(shownName + ": cannot look at the file: " + std::strerror(errno));
  }
  if (!S_ISREG(st.st_mode)) {
    throw UntrustedDesk(shownName + ": the file is " + KindOf(st) +
                        "; a desk's file must be a plain file: put the file itself there");
  }
  if (!OwnedByUserOrRoot(st)) {
    throw UntrustedDesk(shownName + ": " + OtherOwner("the file", st, hostPath));
  }
  if (OthersMayWrite(st)) throw UntrustedDesk(shownName + ": " + OthersWrite("the file", hostPath));
}

int OpenDeskFile(const std::string& hostPath, const std::string& shownName, int flags) {
  // O_NONBLOCK: a FIFO planted here must not hang the open; it is refused
  // below like anything else that is no regular file.
  const int fd = ::open(hostPath.c_str(),
                        flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ELOOP) {
      throw UntrustedDesk(shownName + ": the file is a symbolic link; a desk's files must lie in "
                                      "the desk itself: put the file itself in place of the link " +
                          ShellQuoted(hostPath));
    }
    return -1;
  }
  try {
    CheckDeskFile(fd, shownName, hostPath);
  } catch (...) {
    ::close(fd);
    throw;
  }
  const int status = ::fcntl(fd, F_GETFL);
  if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

int CreatePrivateFile(const std::string& hostPath) {
  const int fd = ::open(hostPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  // The umask may have taken bits away; the file is the owner's to read and
  // write, as the data file is.
  if (::fchmod(fd, 0600) != 0) {
    const int error = errno;
    ::close(fd);
    ::unlink(hostPath.c_str());
    errno = error;
    return -1;
  }
  return fd;
}

std::string ProgramFileProblem(const std::string& hostPath) {
  std::string path = hostPath;
  for (int links = 0; links <= kMaxLinks; ++links) {
    const std::string folders = FolderChainProblem(DirectoryOf(path));
    if (!folders.empty()) return folders;
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0) return "cannot look at " + path + ": " + std::strerror(errno);
    if (!S_ISLNK(st.st_mode)) return ProgramProblem(path, st);
    const std::string target = ReadLink(path);
    if (target.empty()) return "cannot read the link " + path;
    path = target[0] == '/' ? target : DirectoryOf(path) + "/" + target;
  }
  return hostPath + " leads through too many symbolic links";
}

}  // namespace nixo
