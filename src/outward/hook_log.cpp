#include "outward/hook_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "outward/byte_locks.h"
#include "outward/message_facts.h"
#include "posix/whole_io.h"

namespace nixo {

namespace {

// The byte of the log that whoever writes it holds meanwhile.
constexpr off_t kWriterByte = 0;

// Moves the newest whole lines of the log, in at most `keep` bytes, to its
// start. The copy is written over the old start before the file is cut
// short, so an end in between leaves more lines, never none. Returns the
// log's size.
off_t KeepNewest(int log, off_t size, std::size_t keep) {
  const off_t from = size - static_cast<off_t>(std::min<std::size_t>(keep, size));
  char before = '\n';
  if (from > 0 && ::pread(log, &before, 1, from - 1) != 1) return size;
  std::string tail(static_cast<std::size_t>(size - from), '\0');
  if (::pread(log, tail.data(), tail.size(), from) != static_cast<ssize_t>(tail.size())) return size;
  const std::string_view kept = std::string_view(tail).substr(NewestWholeLines(tail, before == '\n'));
  if (!WriteAllAt(log, kept, 0) || ::ftruncate(log, static_cast<off_t>(kept.size())) != 0) {
    return size;
  }
  return static_cast<off_t>(kept.size());
}

// Whether the log's last byte, at `size` - 1, is there and ends no line:
// another writer of the log (the owner's program itself) left it so.
bool EndsUnended(int log, off_t size) {
  char last = '\n';
  return size > 0 && ::pread(log, &last, 1, size - 1) == 1 && last != '\n';
}

}  // namespace

UniqueFd OpenHookLog(const std::string& path, std::string* problem) {
  // Not to append: every writer writes at the end it finds under the lock,
  // and a trim writes at the start.
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
  if (!fd) {
    if (problem != nullptr)
      *problem = errno == ELOOP ? "it is a symbolic link" : std::strerror(errno);
    return fd;
  }
  struct stat st{};
  // A FIFO planted there must not hold the run up.
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    if (problem != nullptr) *problem = "it is not a regular file";
    return UniqueFd();
  }
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  return fd;
}

bool AppendToHookLog(int log, std::string_view lines, std::size_t limit, double waitSeconds) {
  if (lines.empty()) return true;
  if (!LockByteWithin(log, kWriterByte, waitSeconds)) return false;
  struct stat st{};
  if (::fstat(log, &st) == 0) {
    off_t size = st.st_size;
    if (static_cast<std::size_t>(size) + lines.size() + 1 > limit) {
      const std::size_t room = lines.size() + 1 < limit ? limit - lines.size() - 1 : 0;
      size = KeepNewest(log, size, std::min(limit / 2, room));
    }
    if (EndsUnended(log, size)) {
      WriteAllAt(log, std::string(1, '\n') + std::string(lines), size);
    } else {
      WriteAllAt(log, lines, size);
    }
  }
  UnlockByte(log, kWriterByte);
  return true;
}

std::string HookLine(const std::string& text) {
  return IsoLocalTime(std::time(nullptr)) + " on-message: " + text + "\n";
}

void HookLogWriter::Append(std::string_view lines) {
  std::string all;
  if (dropped_ > 0) {
    all = HookLine(std::to_string(dropped_) + (dropped_ == 1 ? " line was" : " lines were") +
                   " dropped: the log's lock was held elsewhere");
  }
  all += lines;
  if (AppendToHookLog(log_, all, limit_, waitSeconds_)) {
    dropped_ = 0;
  } else {
    dropped_ += static_cast<int>(std::count(lines.begin(), lines.end(), '\n'));
  }
}

std::size_t NewestWholeLines(std::string_view tail, bool atLineStart) {
  if (atLineStart) return 0;
  const std::size_t end = tail.find('\n');
  return end == std::string_view::npos ? tail.size() : end + 1;
}

std::string RunOutput::Take(std::string_view chunk) {
  if (cut_) return "";
  if (chunk.size() > cap_ - taken_) {
    partial_.append(chunk.substr(0, cap_ - taken_));
    taken_ = cap_;
    cut_ = true;
    return Finish();
  }
  taken_ += chunk.size();
  partial_.append(chunk);
  const std::size_t end = partial_.rfind('\n');
  if (end == std::string::npos) return "";
  std::string lines = partial_.substr(0, end + 1);
  partial_.erase(0, end + 1);
  return lines;
}

std::string RunOutput::Finish() {
  std::string rest;
  rest.swap(partial_);
  if (!rest.empty() && rest.back() != '\n') rest += '\n';
  return rest;
}

}  // namespace nixo
