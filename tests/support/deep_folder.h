// A folder deeper than a path of PATH_MAX bytes can name, made one level at
// a time from the folder above (mkdirat, openat), so that a program started
// in it cannot tell its current folder's path (getcwd fails with ERANGE).
// Removed again, level by level from the bottom, when it goes.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace nixo::testing {

class DeepFolder {
 public:
  // Below the existing folder `base`: a first folder of mode `topMode`, then
  // folders of 0700 until the path is longer than PATH_MAX.
  DeepFolder(const std::string& base, mode_t topMode) {
    int above = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    levels_.push_back(above);
    const std::string name(200, 'd');
    std::size_t length = base.size();
    while (above >= 0 && length <= PATH_MAX) {
      const mode_t mode = levels_.size() == 1 ? topMode : 0700;
      if (::mkdirat(above, name.c_str(), mode) != 0 || ::fchmodat(above, name.c_str(), mode, 0) != 0) {
        return;
      }
      above = ::openat(above, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      levels_.push_back(above);
      length += name.size() + 1;
    }
    ok_ = above >= 0;
  }
  ~DeepFolder() {
    const std::string name(200, 'd');
    for (std::size_t i = levels_.size(); i-- > 0;) {
      if (levels_[i] < 0) continue;
      // What a test left at the bottom, then each level from the one above.
      if (i + 1 == levels_.size()) RemoveEntries(levels_[i]);
      if (i + 1 < levels_.size()) ::unlinkat(levels_[i], name.c_str(), AT_REMOVEDIR);
      ::close(levels_[i]);
    }
  }
  DeepFolder(const DeepFolder&) = delete;
  DeepFolder& operator=(const DeepFolder&) = delete;

  bool ok() const { return ok_; }
  // The deepest folder, open.
  int fd() const { return levels_.back(); }

 private:
  // Removes everything in `folder`, folders and all.
  static void RemoveEntries(int folder) {
    DIR* entries = ::fdopendir(::dup(folder));
    if (entries == nullptr) return;
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(entries)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(entries);
    for (const std::string& name : names) {
      if (::unlinkat(folder, name.c_str(), 0) == 0) continue;
      const int inner = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (inner < 0) continue;
      RemoveEntries(inner);
      ::close(inner);
      ::unlinkat(folder, name.c_str(), AT_REMOVEDIR);
    }
  }

  std::vector<int> levels_;
  bool ok_ = false;
};

// Works in `folder` for as long as it lives, then in the folder before.
class InFolder {
 public:
  explicit InFolder(int folder) : before_(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    ok_ = before_ >= 0 && ::fchdir(folder) == 0;
  }
  ~InFolder() {
    if (before_ >= 0 && ::fchdir(before_) == 0) ::close(before_);
  }
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;
  bool ok() const { return ok_; }

 private:
  int before_;
  bool ok_ = false;
};

}  // namespace nixo::testing
