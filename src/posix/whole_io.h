// Reads and writes carried through to the end: past a signal (EINTR) and a
// short count, as one call would be if the system always did all of it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string_view>

namespace nixo {

// Reads `size` bytes into `data`, fewer only at the end of the file. Returns
// the count read, or -1 with errno set.
long long ReadAll(int fd, void* data, std::size_t size);
// The same at `offset`, the file's own position left as it was.
long long ReadAllAt(int fd, void* data, std::size_t size, off_t offset);

// Writes all `size` bytes of `data`; false with errno set when it cannot (a
// write that takes nothing, as a full disk may answer, is ENOSPC).
bool WriteAll(int fd, const void* data, std::size_t size);
bool WriteAll(int fd, std::string_view text);
// The same at `offset`, the file's own position left as it was.
bool WriteAllAt(int fd, const void* data, std::size_t size, off_t offset);
bool WriteAllAt(int fd, std::string_view text, off_t offset);

}  // namespace nixo
