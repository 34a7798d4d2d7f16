/*
 * Closes a held descriptor, either quietly on replacement or with the result reported.
 */
#include "posix/unique_fd.h"

#include <unistd.h>

#include <cerrno>

namespace nixo {

void UniqueFd::reset(int fd) {
  if (fd_ >= 0 && fd_ != fd) {
    const int error = errno;
    ::close(fd_);
    errno = error;
  }
  fd_ = fd;
}

int UniqueFd::close() {
  if (fd_ < 0) return 0;
  // Forgotten before the close, so a failed one is not repeated.
  return ::close(release());
}

}  // namespace nixo
