#include "store/picture_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "paths/dos_path.h"
#include "posix/whole_io.h"
#include "store/desk_trust.h"
#include "fault/fault.h"

namespace nixo {

namespace {

[[noreturn]] void Refuse(const std::string& path, const std::string& what) {
  throw PathFault(FaultKind::kPicture, path, what);
}

// A picture that others could have changed is refused as such; any other
// fault of the open is the picture's.
UniqueFd OpenPicture(const std::string& path) {
  try {
    return OpenDeskFile(path, O_RDONLY, "the picture file cannot be opened");
  } catch (const Fault& fault) {
    if (fault.kind == FaultKind::kUntrusted) throw;
    throw fault.Relabelled(FaultKind::kPicture);
  }
}

}  // namespace

PictureFile ReadDeskPicture(const std::string& dosName, std::size_t limit) {
  std::string path;
  try {
    path = HostPath(dosName);
  } catch (const Fault& fault) {
    throw fault.Relabelled(FaultKind::kPicture);  // two entries of its name
  }
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) Refuse(path, "the picture file is missing");
  UniqueFd fd = OpenPicture(path);
  std::vector<std::uint8_t> bytes(limit);
  const long long got = ReadAll(fd.get(), bytes.data(), bytes.size());
  const int error = errno;
  fd.reset();
  if (got < 0) {
    throw PathFault(FaultKind::kPicture, path, "the picture file cannot be read", error);
  }
  bytes.resize(static_cast<std::size_t>(got));
  return PictureFile{path, bytes};
}

}  // namespace nixo
