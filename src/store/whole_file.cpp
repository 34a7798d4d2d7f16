/*
 * Builds the file under its temporary name and makes the real name appear in a single rename or
 * link. The data is synced before that step, so the name cannot reach the disk ahead of its
 * contents. The folder is synced last, to make the name itself durable.
 */
#include "store/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "posix/unique_fd.h"
#include "posix/whole_io.h"
#include "store/desk_trust.h"

namespace nixo {

WholeFileResult PutFileWhole(int dirFd, const std::string& folder, const std::string& name,
                             const std::uint8_t* data, std::size_t size, mode_t mode,
                             bool replace) {
  const std::string part = name + kUnfinishedSuffix;
  if (::unlinkat(dirFd, part.c_str(), 0) != 0 && errno != ENOENT) {
    return {WholeFileStep::kRemoveStale, errno};
  }
  UniqueFd fd(
      ::openat(dirFd, part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!fd) return {WholeFileStep::kCreate, errno};
  // The mode asked for, whatever the umask says, and the desk's owner's
  // even when root writes it.
  bool ok = ::fchmod(fd.get(), mode) == 0 && GiveToFolderOwner(fd.get(), folder) &&
            WriteAllAt(fd.get(), data, size, 0) && ::fsync(fd.get()) == 0;
  // Kept before close can overwrite it; it has meaning only when `ok` is false.
  int error = errno;
  if (fd.close() != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (ok) {
    ok = replace ? ::renameat(dirFd, part.c_str(), dirFd, name.c_str()) == 0
                 : ::linkat(dirFd, part.c_str(), dirFd, name.c_str(), 0) == 0;
    error = errno;
  }
  // A link leaves the file with two names, so the temporary one goes even on success; after a
  // rename it is already gone.
  if (!ok || !replace) ::unlinkat(dirFd, part.c_str(), 0);
  if (!ok && error == EEXIST && !replace) return {WholeFileStep::kAppeared, error};
  if (!ok) return {WholeFileStep::kWrite, error};
  if (::fsync(dirFd) != 0) return {WholeFileStep::kFolderSync, errno};
  return {};
}

}  // namespace nixo
