/*
 * Turns inotify events on the desk folder into two answers: whether the data file was touched,
 * returned by each drain, and whether the folder went, which stays set once seen.
 */
#include "store/desk_watch.h"

#include <strings.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <utility>

namespace nixo {

DeskWatch::DeskWatch(const std::string& hostFolder, std::string fileName)
    : fileName_(std::move(fileName)) {
  fd_.reset(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
  if (!fd_) return;
  // A write in place, a new file renamed over the old one or made anew, and
  // the folder itself going.
  constexpr std::uint32_t kEvents =
      IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE_SELF | IN_MOVE_SELF;
  // Without the watch the descriptor would never become readable, so it is dropped and fd() gives
  // -1.
  if (::inotify_add_watch(fd_.get(), hostFolder.c_str(), kEvents) < 0) fd_.reset();
}

bool DeskWatch::TakeChanges() {
  if (!fd_) return false;
  alignas(inotify_event) std::array<char, 4096> buffer;
  bool changed = false;
  for (;;) {
    const ssize_t n = ::read(fd_.get(), buffer.data(), buffer.size());
    // The descriptor is non-blocking, so an emptied queue ends the loop here with EAGAIN instead
    // of waiting.
    if (n <= 0) return changed;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
      if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) folderGone_ = true;
      // Events about the folder itself carry no name, so `len` is 0.
      if (event->len > 0 && ::strcasecmp(event->name, fileName_.c_str()) == 0) changed = true;
      // `len` counts the name's padding too, so this lands on the next event.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
}

}  // namespace nixo
