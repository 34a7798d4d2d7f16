/*
 * Carries reads and writes through to the full size with one loop for each direction. The public
 * functions supply the system call as a step: the plain ones let the descriptor's position
 * advance, the At ones work out each offset from the count done.
 */
#include "posix/whole_io.h"

#include <unistd.h>

#include <cerrno>

namespace nixo {

namespace {

// The loop of every whole read: `step` reads at most n bytes at a count
// `done` from the start.
template <typename Step>
long long ReadThrough(char* p, std::size_t size, Step step) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = step(p + done, size - done, done);
    if (got < 0 && errno == EINTR) continue;
    // Bytes read before the error stay in the buffer, but their count is lost to the caller.
    if (got < 0) return -1;
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<long long>(done);
}

template <typename Step>
bool WriteThrough(const char* p, std::size_t size, Step step) {
  std::size_t done = 0;
  // A size of 0 succeeds without a system call.
  while (done < size) {
    const ssize_t put = step(p + done, size - done, done);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return false;
    // A repeated 0 would loop forever, and it sets no errno, so one is supplied here.
    if (put == 0) {
      errno = ENOSPC;
      return false;
    }
    // After a short count of 4 out of 10, the next step gets p + 4 and 6 bytes.
    done += static_cast<std::size_t>(put);
  }
  return true;
}

}  // namespace

long long ReadAll(int fd, void* data, std::size_t size) {
  return ReadThrough(static_cast<char*>(data), size,
                     [fd](char* p, std::size_t n, std::size_t) { return ::read(fd, p, n); });
}

long long ReadAllAt(int fd, void* data, std::size_t size, off_t offset) {
  return ReadThrough(static_cast<char*>(data), size,
                     [fd, offset](char* p, std::size_t n, std::size_t done) {
                       // pread moves no position, so done is added: offset 100 with 40 bytes read
                       // goes on at 140.
                       return ::pread(fd, p, n, offset + static_cast<off_t>(done));
                     });
}

bool WriteAll(int fd, const void* data, std::size_t size) {
  return WriteThrough(
      static_cast<const char*>(data), size,
      [fd](const char* p, std::size_t n, std::size_t) { return ::write(fd, p, n); });
}

bool WriteAll(int fd, std::string_view text) { return WriteAll(fd, text.data(), text.size()); }

bool WriteAllAt(int fd, const void* data, std::size_t size, off_t offset) {
  return WriteThrough(static_cast<const char*>(data), size,
                      [fd, offset](const char* p, std::size_t n, std::size_t done) {
                        return ::pwrite(fd, p, n, offset + static_cast<off_t>(done));
                      });
}

bool WriteAllAt(int fd, std::string_view text, off_t offset) {
  return WriteAllAt(fd, text.data(), text.size(), offset);
}

}  // namespace nixo
