// Open-file-description locks on single bytes of a file: they end with
// their holder however it ends, and any open file can see who else holds
// which. The log of the owner's program uses them as its own lock, its run
// slots and its queue.
#pragma once

#include <sys/types.h>

#include <vector>

namespace nixo {

// Takes byte `at` of `fd`'s file at once. False when another open file
// holds it (or the lock fails).
bool LockByte(int fd, off_t at);
// The same, waiting for it until `seconds` have passed. Whoever may open the
// log may hold any of its bytes for ever, so nothing waits for one without
// a bound.
bool LockByteWithin(int fd, off_t at, double seconds);
void UnlockByte(int fd, off_t at);

// Where the locks that other open files hold in [from, from + count)
// begin, in order.
std::vector<off_t> LockedBytes(int fd, off_t from, off_t count);

}  // namespace nixo
