// Word that another program has written a desk's data file (nixo-notice, say),
// through inotify on the desk folder: a descriptor to wait on beside the
// keyboard, so that nothing is polled.
#pragma once

#include <string>

#include "posix/unique_fd.h"

namespace nixo {

class DeskWatch {
 public:
  // Watches the folder `hostFolder` for changes of the data file (named
  // `fileName`, in any letter case). Without inotify there is no watch:
  // fd() is -1, and the changes show when the screen is next drawn.
  DeskWatch(const std::string& hostFolder, std::string fileName);
  DeskWatch(const DeskWatch&) = delete;
  DeskWatch& operator=(const DeskWatch&) = delete;

  // Readable when something happened in the folder; -1 for no watch.
  int fd() const { return fd_.get(); }
  // Empties the descriptor; true when the data file was among what changed.
  bool TakeChanges();
  // True once the folder itself has been moved or removed: nothing more
  // will be heard of it.
  bool FolderGone() const { return folderGone_; }

 private:
  UniqueFd fd_;
  bool folderGone_ = false;
  std::string fileName_;
};

}  // namespace nixo
