// Word that another program has written a desk's data file (nixo-notice,
// another session), through inotify on the desk folder: a descriptor to wait
// on beside the keyboard, so that nothing is polled. Where inotify cannot be
// had (the user's inotify instances used up by many sessions, say), the
// file's stat is compared instead, as often as the caller asks.
#pragma once

#include <string>

#include "posix/unique_fd.h"

namespace nixo {

class DeskWatch {
 public:
  // Watches the folder `hostFolder` for changes of the data file (named
  // `fileName`, in any letter case). Without inotify (or with `useInotify`
  // false) fd() is -1 and the watch polls: TakeChanges compares the file's
  // stat with the one it last saw.
  DeskWatch(const std::string& hostFolder, std::string fileName, bool useInotify = true);
  DeskWatch(const DeskWatch&) = delete;
  DeskWatch& operator=(const DeskWatch&) = delete;

  // Readable when something happened in the folder; -1 for no watch.
  int fd() const { return fd_.get(); }
  // True when the watch has no descriptor and is to be asked now and then.
  bool Polling() const { return !fd_; }
  // Empties the descriptor; true when the data file was among what changed
  // (polling: when its stat differs from the one last seen).
  bool TakeChanges();
  // True once the folder itself has been moved or removed: nothing more
  // will be heard of it.
  bool FolderGone() const { return folderGone_; }

 private:
  UniqueFd fd_;
  bool folderGone_ = false;
  std::string fileName_;
  // Polling: the data file's path and what its stat last was.
  std::string path_;
  std::string lastSeen_;
  // The stat facts a change of the file changes, side by side; "" when the
  // file cannot be found.
  std::string StatFacts() const;
};

}  // namespace nixo
