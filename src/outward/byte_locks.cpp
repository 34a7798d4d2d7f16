/*
 * Takes, releases and lists byte locks through fcntl's open-file-description commands, with
 * ByteLock building each request and Collect splitting a range around every lock it finds.
 */
#include "outward/byte_locks.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>

#include "posix/lock_wait.h"

namespace nixo {

namespace {

flock ByteLock(short type, off_t at, off_t length) {
  // The braces also zero l_pid, which the F_OFD commands require.
  flock lock{};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = at;
  lock.l_len = length;
  return lock;
}

// The kernel names one conflicting lock at a time: the ranges either side
// of it are asked again.
void Collect(int fd, off_t from, off_t to, std::vector<off_t>& starts) {
  if (from >= to) return;
  flock probe = ByteLock(F_WRLCK, from, to - from);
  if (::fcntl(fd, F_OFD_GETLK, &probe) != 0 || probe.l_type == F_UNLCK) return;
  const off_t start = std::max(probe.l_start, from);
  // A length of 0 means the lock has no end. Asking [0, 10) while bytes 3 and 4 are held gives
  // start 3 and end 5, leaving [0, 3) and [5, 10).
  const off_t end = probe.l_len == 0 ? to : std::min(to, probe.l_start + probe.l_len);
  Collect(fd, from, start, starts);
  starts.push_back(start);
  Collect(fd, end, to, starts);
}

}  // namespace

bool LockByte(int fd, off_t at) {
  flock lock = ByteLock(F_WRLCK, at, 1);
  int r;
  do {
    r = ::fcntl(fd, F_OFD_SETLK, &lock);
  } while (r != 0 && errno == EINTR);
  return r == 0;
}

bool LockByteWithin(int fd, off_t at, double seconds) {
  return SetLockWithin(fd, ByteLock(F_WRLCK, at, 1), seconds);
}

void UnlockByte(int fd, off_t at) {
  flock lock = ByteLock(F_UNLCK, at, 1);
  ::fcntl(fd, F_OFD_SETLK, &lock);
}

std::vector<off_t> LockedBytes(int fd, off_t from, off_t count) {
  std::vector<off_t> starts;
  // Locks taken through `fd`'s own open file never conflict with the probe, so they are not
  // listed.
  Collect(fd, from, from + count, starts);
  return starts;
}

}  // namespace nixo
