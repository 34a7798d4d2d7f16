#include "store/picture_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "dos/dos_path.h"
#include "store/desk_trust.h"

namespace nixo {

namespace {

[[noreturn]] void Refuse(const std::string& path, const std::string& what) {
  throw StoreError(path + ": " + what);
}

}  // namespace

long long ReadUpTo(int fd, std::uint8_t* bytes, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<long long>(done);
}

PictureFile ReadDeskPicture(const std::string& dosName, std::size_t limit) {
  std::string path;
  try {
    path = HostPath(dosName);
  } catch (const AmbiguousName& e) {
    throw StoreError(e.what());
  }
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) Refuse(path, "the picture file is missing");
  const int fd = OpenDeskFile(path, path, O_RDONLY);
  if (fd < 0) {
    Refuse(path, std::string("the picture file cannot be opened: ") + std::strerror(errno));
  }
  std::vector<std::uint8_t> bytes(limit);
  const long long got = ReadUpTo(fd, bytes.data(), bytes.size());
  const int error = errno;
  ::close(fd);
  if (got < 0) Refuse(path, std::string("the picture file cannot be read: ") + std::strerror(error));
  bytes.resize(static_cast<std::size_t>(got));
  return PictureFile{path, bytes};
}

}  // namespace nixo
