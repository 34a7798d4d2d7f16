#include "store/picture_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "dos/dos_path.h"
#include "posix/whole_io.h"
#include "store/desk_trust.h"

namespace nixo {

namespace {

[[noreturn]] void Refuse(const std::string& path, const std::string& what) {
  throw StoreError(path + ": " + what);
}

}  // namespace

PictureFile ReadDeskPicture(const std::string& dosName, std::size_t limit) {
  std::string path;
  try {
    path = HostPath(dosName);
  } catch (const AmbiguousName& e) {
    throw StoreError(e.what());
  }
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) Refuse(path, "the picture file is missing");
  UniqueFd fd = OpenDeskFile(path, path, O_RDONLY);
  if (!fd) {
    Refuse(path, std::string("the picture file cannot be opened: ") + std::strerror(errno));
  }
  std::vector<std::uint8_t> bytes(limit);
  const long long got = ReadAll(fd.get(), bytes.data(), bytes.size());
  const int error = errno;
  fd.reset();
  if (got < 0) Refuse(path, std::string("the picture file cannot be read: ") + std::strerror(error));
  bytes.resize(static_cast<std::size_t>(got));
  return PictureFile{path, bytes};
}

}  // namespace nixo
