#include "store/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "dos/dos_path.h"
#include "store/desk_trust.h"

namespace nixo {

InstanceLock::InstanceLock(const std::string& dataDir) : name_(DosName(dataDir, "\\NIXO.LCK")) {
  // The lock file stays from one run to the next; it is never removed, since
  // another NIXO may hold its lock. An existing one must pass the desk's
  // checks; a missing one is made new, never through a link.
  const std::string path = HostPath(name_);
  fd_ = OpenDeskFile(path, name_, O_RDWR);
  if (fd_ < 0 && errno == ENOENT) {
    fd_ = CreatePrivateFile(path);
    // Another NIXO starting at the same moment made it first.
    if (fd_ < 0 && errno == EEXIST) fd_ = OpenDeskFile(path, name_, O_RDWR);
  }
  if (fd_ < 0) {
    throw StoreError(name_ + ": cannot open the lock file: " + std::strerror(errno));
  }
  // flock belongs to the open file, so a second lock fails even within the
  // same process.
  while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if (error == EINTR) continue;
    ::close(fd_);
    fd_ = -1;
    if (error == EWOULDBLOCK) {
      throw AlreadyRunning("NIXO is already running on " + dataDir + " (lock file " + name_ + ")");
    }
    throw StoreError(name_ + ": cannot lock the lock file: " + std::strerror(error));
  }
}

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace nixo
