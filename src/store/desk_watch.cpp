/*
 * Tells a caller whether a desk's data file has changed. The constructor settles the file's path
 * and a first stat, then tries inotify on the folder; if any step of that fails, the descriptor
 * stays empty and TakeChanges compares stats instead of reading events.
 */
#include "store/desk_watch.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <string>
#include <utility>

namespace nixo {

namespace {

// The entry of `folder` named `fileName` in any letter case, the exact name
// first.
std::string FindEntry(const std::string& folder, const std::string& fileName) {
  const std::string exact = folder + "/" + fileName;
  struct stat st{};
  if (::stat(exact.c_str(), &st) == 0) return exact;
  DIR* dir = ::opendir(folder.c_str());
  // A file not found yet keeps the exact name, so polling notices it once it appears under that
  // name.
  if (dir == nullptr) return exact;
  std::string found = exact;
  while (const dirent* entry = ::readdir(dir)) {
    if (::strcasecmp(entry->d_name, fileName.c_str()) == 0) {
      found = folder + "/" + entry->d_name;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

}  // namespace

DeskWatch::DeskWatch(const std::string& hostFolder, std::string fileName, bool useInotify)
    : fileName_(std::move(fileName)), path_(FindEntry(hostFolder, fileName_)) {
  // Taken at the start so that the first poll reports only what changed since construction.
  lastSeen_ = StatFacts();
  if (!useInotify) return;
  fd_.reset(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
  if (!fd_) return;
  // A write in place, a new file renamed over the old one or made anew, and
  // the folder itself going.
  constexpr std::uint32_t kEvents =
      IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE_SELF | IN_MOVE_SELF;
  if (::inotify_add_watch(fd_.get(), hostFolder.c_str(), kEvents) < 0) fd_.reset();
}

std::string DeskWatch::StatFacts() const {
  struct stat st{};
  // "" compares like any other value, so the file's appearing or vanishing counts as a change.
  if (::stat(path_.c_str(), &st) != 0) return "";
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" +
         std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
         std::to_string(st.st_mtim.tv_nsec) + ":" + std::to_string(st.st_ctim.tv_sec) + "." +
         std::to_string(st.st_ctim.tv_nsec);
}

bool DeskWatch::TakeChanges() {
  if (!fd_) {
    std::string now = StatFacts();
    const bool changed = now != lastSeen_;
    lastSeen_ = std::move(now);
    return changed;
  }
  alignas(inotify_event) std::array<char, 4096> buffer;
  bool changed = false;
  for (;;) {
    const ssize_t n = ::read(fd_.get(), buffer.data(), buffer.size());
    // The descriptor is non-blocking: once the queue is drained, read fails instead of waiting,
    // which ends the loop.
    if (n <= 0) return changed;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
      // The kernel sends IN_IGNORED unasked when it drops the watch.
      if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) folderGone_ = true;
      if (event->len > 0 && ::strcasecmp(event->name, fileName_.c_str()) == 0) changed = true;
      // `len` counts the name with its padding: with len 16, the next event starts 16 + 16 = 32
      // bytes on.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
}

}  // namespace nixo
