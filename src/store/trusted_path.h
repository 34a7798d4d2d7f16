// Following a path the way the kernel does, but one entry at a time from "/"
// with each folder held open while its entry is looked up, so that what is
// checked on the way is exactly what the path leads to. A path is trusted
// when nobody but the user (the effective user), root or one more owner
// could change where it leads:
//   - every folder looked in belongs to one of them, and neither group nor
//     others may write to it, unless it is root's and sticky (as /tmp is:
//     nobody may rename or remove another's entries there);
//   - every symbolic link on the way belongs to one of them.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

#include "posix/unique_fd.h"

namespace nixo {

// No owner besides the user and root.
constexpr uid_t kNoOtherOwner = static_cast<uid_t>(-1);

// Where a path led: descriptors of the entry and of the folder it lies in,
// or why the path is not followed.
struct WalkedPath {
  // One line saying why the path is not trusted or cannot be followed,
  // with how to mend it; empty when it was followed to its end.
  std::string problem;
  // The errno of the lookup that failed (ENOENT for a missing entry), 0
  // when the path is refused for who may change it, or was followed, or is
  // relative and the current folder's path cannot be had (deeper than
  // PATH_MAX): such a path is never taken for a missing one.
  int error = 0;

  // When followed: an O_PATH descriptor of the last entry (never a link),
  // of the folder it was found in, its name there, the entry as a path
  // without links, and its status.
  UniqueFd entry;
  UniqueFd folder;
  std::string name;
  std::string path;
  struct stat st{};
};

// Follows `path` (made absolute from the working folder when relative) to
// its end, links included, with `alsoOwner` trusted besides the user and
// root. Messages name paths with their control characters escaped.
WalkedPath WalkTrustedPath(const std::string& path, uid_t alsoOwner);

// What is wrong, and the command that mends it, which is told with the
// path it mends as its last word.
struct MendableProblem {
  std::string problem;
  std::string mend;
};

// "`what` belongs to another user (NAME)", mended by "it must be yours:
// chown ME".
MendableProblem OtherOwner(const std::string& what, const struct stat& st);
// "group or others may write to `what`", mended by "make it yours alone:
// chmod go-w".
MendableProblem OthersWrite(const std::string& what);

// "`what` belongs to another user (NAME); it must be yours: chown ME PATH".
std::string OtherOwnerProblem(const std::string& what, const struct stat& st,
                              const std::string& hostPath);

// "group or others may write to `what`; make it yours alone: chmod go-w PATH".
std::string OthersWriteProblem(const std::string& what, const std::string& hostPath);

// The name of the user `uid`, or its number when it has none.
std::string UserName(uid_t uid);

}  // namespace nixo
