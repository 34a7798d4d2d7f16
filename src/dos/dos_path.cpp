/*
 * Turns the system's backslash names into host paths and makes arbitrary text fit to print or
 * paste. A name goes through HostPath, which splits off its last component and has FindEntry look
 * for it in the folder; FindFile then accepts the result only if a regular file is there.
 * PasteableWord uses Visible as its test: text that Visible leaves alone goes to ShellQuoted,
 * other text is escaped. No state is kept between calls, so each lookup sees the folder as it is
 * then.
 */
#include "dos/dos_path.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "dos/cp437.h"
#include "dos/fault.h"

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
  // A folder that cannot be opened gives the same answer as one without a match, so HostPath falls
  // back to the path as spelled.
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
  // For "/nixo.db" the slash is at 0 and substr(0, 0) would be empty, hence the explicit "/".
  const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  if (base.empty()) return path;
  const std::optional<std::string> entry = FindEntry(dir, base);
  if (!entry) return path;
  // The "." searched for a bare name is not put in front of the result.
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
  // stat follows links, so a link to a regular file counts, while a folder does not.
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return path;
  return std::nullopt;
}

std::string ShellQuoted(std::string_view text) {
  static constexpr std::string_view kPlain =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_@%+=:,./-";
  // Empty text must be quoted, or the word would vanish from the command.
  if (!text.empty() && text.find_first_not_of(kPlain) == std::string_view::npos) {
    return std::string(text);
  }
  std::string quoted = "'";
  // A quote closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

namespace {

void AppendEscaped(std::string& out, unsigned char byte) {
  static constexpr const char* kLetters[] = {"\\a", "\\b", "\\t", "\\n", "\\v", "\\f", "\\r"};
  if (byte >= 7 && byte <= 13) {
    out += kLetters[byte - 7];
    return;
  }
  char octal[8];
  // Always three digits, so that a digit after the byte is not read as part of it: ESC and "1"
  // give \0331.
  std::snprintf(octal, sizeof octal, "\\%03o", static_cast<unsigned>(byte));
  out += octal;
}

}  // namespace

std::string Visible(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    const auto first = static_cast<unsigned char>(text[0]);
    if (first < 0x80) {
      if (first < 0x20 || first == 0x7F) {
        AppendEscaped(out, first);
      } else {
        out += text[0];
      }
      text.remove_prefix(1);
      continue;
    }
    char32_t ch = 0;
    const int used = DecodeUtf8(text, ch);
    // A failed decode uses up one byte, so the loop always advances and tries again at the next.
    const std::size_t length = used > 0 ? static_cast<std::size_t>(used) : 1;
    // U+0085 is valid UTF-8 but a C1 control: its bytes C2 85 come out as \302\205.
    if (used <= 0 || (ch >= 0x80 && ch < 0xA0)) {
      for (std::size_t i = 0; i < length; ++i) {
        AppendEscaped(out, static_cast<unsigned char>(text[i]));
      }
    } else {
      out.append(text.substr(0, length));
    }
    text.remove_prefix(length);
  }
  return out;
}

std::string PasteableWord(std::string_view text) {
  if (Visible(text) == text) return ShellQuoted(text);
  // Inside $'...' a backslash and a quote are escaped; Visible then writes
  // every byte that could drive a terminal the way the shell reads it back.
  std::string escaped;
  // This must come before Visible, whose own backslashes have to stay single.
  for (const char c : text) {
    if (c == '\\' || c == '\'') escaped += '\\';
    escaped += c;
  }
  return "$'" + Visible(escaped) + "'";
}

}  // namespace nixo
