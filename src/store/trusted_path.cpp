/*
 * Turns a path into a queue of names and takes them from the front, looking each one up in a
 * folder held open by descriptor. A link's target is put back at the front of the same queue, so
 * links and plain names go through one loop. Folders are judged before a lookup in them and links
 * before they are read, and the first problem ends the walk with no descriptor kept. The remaining
 * functions word the ownership and permission problems, for the walk and for other callers.
 */
#include "store/trusted_path.h"

#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <utility>
#include <vector>

#include "posix/system_facts.h"
#include "text/shell_words.h"

namespace nixo {

namespace {

// Links followed on one path before it is given up, as the kernel does.
constexpr int kMaxLinks = 40;

// kNoOtherOwner is itself a uid value, so it is ruled out first: without that, an entry reporting
// that very uid would count as trusted.
bool TrustedOwner(uid_t owner, uid_t alsoOwner) {
  return owner == ::geteuid() || owner == 0 || (alsoOwner != kNoOtherOwner && owner == alsoOwner);
}

std::string Joined(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

// `path` from "/": as it is when absolute, else after the current folder's
// path. False, with the reason in `problem`, when that path cannot be had
// (deeper than PATH_MAX, removed): the walk from "/" would check another
// path than the one the system follows.
bool Absolute(const std::string& path, std::string& absolute, std::string& problem) {
  if (!path.empty() && path[0] == '/') {
    absolute = path;
    return true;
  }
  char cwd[PATH_MAX];
  int error = ENOENT;  // for a folder outside this process's "/"
  if (::getcwd(cwd, sizeof cwd) == nullptr) {
    error = errno;
  } else if (cwd[0] == '/') {
    absolute = Joined(cwd, path);
    return true;
  }
  // A getcwd that succeeds with a path not starting with '/' also ends here, still carrying
  // ENOENT.
  const std::string why = error == ERANGE || error == ENAMETOOLONG
                              ? "it is longer than " + std::to_string(PATH_MAX) + " bytes"
                              : std::strerror(error);
  problem = "cannot tell the current folder's path (" + why + "), so the relative path " + path +
            " cannot be checked; give its full path, or start from a folder nearer /";
  return false;
}

// The names of `path` in order, put before those still to follow.
void PutFirst(std::deque<std::string>& names, const std::string& path) {
  // Gathered apart first, so that one insert keeps their order: with "c" waiting, "a//b/" gives a,
  // b, c. Empty pieces between or after slashes add no name.
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (at <= path.size()) {
    std::size_t slash = path.find('/', at);
    if (slash == std::string::npos) slash = path.size();
    if (slash > at) parts.push_back(path.substr(at, slash - at));
    at = slash + 1;
  }
  names.insert(names.begin(), parts.begin(), parts.end());
}

// The empty name makes readlinkat read the very link that `link` has open, so the link whose owner
// was checked is the one followed. A target that fills the buffer may have been cut short, and
// counts as unreadable like an empty one.
std::string ReadLinkAt(int link) {
  std::vector<char> target(PATH_MAX);
  const ssize_t got = ::readlinkat(link, "", target.data(), target.size());
  if (got <= 0 || static_cast<std::size_t>(got) >= target.size()) return "";
  return std::string(target.data(), static_cast<std::size_t>(got));
}

std::string FolderProblem(const std::string& folder, const struct stat& st, uid_t alsoOwner) {
  if (!TrustedOwner(st.st_uid, alsoOwner)) {
    return OtherOwnerProblem("the folder " + folder, st, folder);
  }
  // A root folder with mode 1777 passes, while the user's own folder with mode 0775 is refused,
  // sticky or not.
  const bool rootsSticky = st.st_uid == 0 && (st.st_mode & S_ISVTX) != 0;
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && !rootsSticky) {
    return OthersWriteProblem("the folder " + folder, folder);
  }
  return "";
}

// The walk itself: the problem, or the end.
WalkedPath Walk(const std::string& start, uid_t alsoOwner) {
  WalkedPath walk;
  std::deque<std::string> names;
  std::string absolute;
  if (!Absolute(start, absolute, walk.problem)) return walk;
  PutFirst(names, absolute);
  // `here` is the link-free path of what `folder` has open; the two must change together, or
  // messages and walk.path would name another place.
  std::string here = "/";
  UniqueFd folder(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  bool folderChecked = false;
  UniqueFd entry;
  std::string name;
  std::string path = "/";
  int links = 0;
  // Moves `walk` out, so a caller must return the result at once.
  auto fail = [&](std::string problem, int error) {
    walk.problem = std::move(problem);
    walk.error = error;
    folder.reset();
    entry.reset();
    return std::move(walk);
  };
  auto failErrno = [&](const std::string& what) {
    // Saved before the message is built, since that may change errno.
    const int error = errno;
    return fail("cannot look at " + what + ": " + std::strerror(error), error);
  };
  // The entry is a folder made the one to look in next.
  bool entered = false;
  if (!folder) return failErrno("/");

  while (!names.empty()) {
    const std::string next = names.front();
    names.pop_front();
    if (next == ".") continue;
    if (next == "..") {
      // Taken from the open folder, after links were followed, and not by cutting the typed text.
      // Clearing `entry` records that the path now stands in a folder, should no name follow.
      folder.reset(::openat(folder.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
      here = DirectoryOf(here);  // `here` is absolute: its parent
      if (!folder) return failErrno(here);
      folderChecked = false;
      entry.reset();
      continue;
    }
    // Whoever may change this folder decides what its entry is.
    if (!folderChecked) {
      // Judged once per folder, at the first lookup in it, on the same descriptor the lookup uses.
      // A relative link stays in its folder and needs no second check.
      struct stat st{};
      if (::fstat(folder.get(), &st) != 0) return failErrno(here);
      std::string problem = FolderProblem(here, st, alsoOwner);
      if (!problem.empty()) return fail(std::move(problem), 0);
      folderChecked = true;
    }
    const std::string at = Joined(here, next);
    entered = false;
    // With O_PATH, O_NOFOLLOW opens a link itself instead of failing, so its owner and target come
    // from one object.
    entry.reset(::openat(folder.get(), next.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!entry) return failErrno(at);
    if (::fstat(entry.get(), &walk.st) != 0) return failErrno(at);
    if (S_ISLNK(walk.st.st_mode)) {
      if (!TrustedOwner(walk.st.st_uid, alsoOwner)) {
        return fail("the link " + at + " belongs to another user (" + UserName(walk.st.st_uid) +
                        "), who may point it anywhere; it must be yours: chown -h " +
                        UserName(::geteuid()) + " " + PasteableWord(at),
                    0);
      }
      if (++links > kMaxLinks) return fail(start + " leads through too many symbolic links", ELOOP);
      const std::string target = ReadLinkAt(entry.get());
      if (target.empty()) return fail("cannot read the link " + at, EINVAL);
      // For /a/l/x with l pointing to ../b, the queue becomes .., b, x while `folder` is still /a,
      // which leads to /b/x.
      PutFirst(names, target);
      // A link to "." adds no further entry; if this one stayed open, the link itself would be
      // returned as the end.
      entry.reset();
      if (target[0] == '/') {
        folder.reset(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
        here = "/";
        if (!folder) return failErrno(here);
        folderChecked = false;
      }
      continue;
    }
    name = next;
    path = at;
    // The last entry may be of any type; only one with names still to follow must be a folder.
    if (names.empty()) break;
    if (!S_ISDIR(walk.st.st_mode)) {
      // No call failed here, so errno is set for failErrno to read.
      errno = ENOTDIR;
      return failErrno(at);
    }
    // Looked in next; the entry stays open as the path's end for now.
    folder.reset(::dup(entry.get()));
    if (!folder) return failErrno(at);
    here = at;
    folderChecked = false;
    entered = true;
  }
  if (!entry) {
    // The path ends in a folder it had already reached: "/", "x/..", a link to ".".
    entry.reset(::dup(folder.get()));
    name = ".";
    path = here;
    entered = true;
    if (!entry) return failErrno(path);
  }
  // After "/tmp/." both descriptors are on /tmp, because the walk had already stepped into it; the
  // folder it lies in is reached through "..".
  if (entered) {
    folder.reset(::openat(entry.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder) return failErrno(path);
  }
  // Read again because walk.st may describe an earlier entry: after "x/.." it still holds that of
  // x.
  if (::fstat(entry.get(), &walk.st) != 0) return failErrno(path);
  walk.entry = std::move(entry);
  walk.folder = std::move(folder);
  walk.name = name;
  walk.path = path;
  return walk;
}

}  // namespace

WalkedPath WalkTrustedPath(const std::string& path, uid_t alsoOwner) {
  WalkedPath walk = Walk(path, alsoOwner);
  walk.problem = Visible(walk.problem);
  return walk;
}

std::string UserName(uid_t uid) {
  std::vector<char> buffer(4096);
  passwd entry{};
  passwd* found = nullptr;
  // The name lies in `buffer` and is copied out on return. A failed lookup gives the number, just
  // as a missing user does.
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    return found->pw_name;
  }
  return std::to_string(uid);
}

MendableProblem OtherOwner(const std::string& what, const struct stat& st) {
  return {what + " belongs to another user (" + UserName(st.st_uid) + ")",
          "it must be yours: chown " + UserName(::geteuid())};
}

MendableProblem OthersWrite(const std::string& what) {
  return {"group or others may write to " + what, "make it yours alone: chmod go-w"};
}

namespace {

// `mend` has to end in a command that takes the path as its last argument; the blank between them
// is added here.
std::string Told(const MendableProblem& p, const std::string& hostPath) {
  return p.problem + "; " + p.mend + " " + PasteableWord(hostPath);
}

}  // namespace

std::string OtherOwnerProblem(const std::string& what, const struct stat& st,
                              const std::string& hostPath) {
  return Told(OtherOwner(what, st), hostPath);
}

std::string OthersWriteProblem(const std::string& what, const std::string& hostPath) {
  return Told(OthersWrite(what), hostPath);
}

}  // namespace nixo
