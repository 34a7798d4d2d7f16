// A lock of part of a file, waited for only so long: another process can
// hold a lock of the owner's files for as long as it likes, and no program
// of NIXO's may hang on it.
#pragma once

#include <fcntl.h>

namespace nixo {

// Sets the open file description lock `wanted` on `fd` (F_OFD_SETLK), and
// when another open file holds it, waits for it as F_OFD_SETLKW does (the
// kernel's list of locks shows the wait) for at most `seconds` (none for 0
// or less). True once
// it is set; false with errno ETIMEDOUT when the time ran out, or the
// call's own errno. Other signals that cut the wait short do not end it.
// A timer of this thread's, a real-time signal with a handler of its own
// for as long as the wait lasts, cuts the wait short to look at the time.
bool SetLockWithin(int fd, const struct flock& wanted, double seconds);

}  // namespace nixo
