#include "store/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/dos_path.h"

namespace nixo {

InstanceLock::InstanceLock(const std::string& dataDir) : name_(DosName(dataDir, "\\NIXO.LCK")) {
  const std::string path = HostPath(name_);
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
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
