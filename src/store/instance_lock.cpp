#include "store/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>

#include "paths/dos_path.h"
#include "store/desk_trust.h"
#include "fault/fault.h"

namespace nixo {

namespace {

// The process holding a whole-file lock on the open file `fd`, as the
// kernel lists it in /proc/locks (its device and inode); nothing when it is
// not listed or cannot be read.
std::optional<long> LockHolder(int fd) {
  struct stat st{};
  if (::fstat(fd, &st) != 0) return std::nullopt;
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    char kind[16] = {};
    long pid = 0;
    unsigned major = 0, minor = 0;
    unsigned long inode = 0;
    // "1: FLOCK  ADVISORY  WRITE 4242 fe:00:5374470 0 EOF"; a waiter's line
    // has "->" after the number and does not match.
    if (std::sscanf(line.c_str(), "%*d: %15s %*s %*s %ld %x:%x:%lu", kind, &pid, &major, &minor,
                    &inode) != 5) {
      continue;
    }
    if (std::strcmp(kind, "FLOCK") == 0 && pid > 0 && major == ::major(st.st_dev) &&
        minor == ::minor(st.st_dev) && inode == st.st_ino) {
      return pid;
    }
  }
  return std::nullopt;
}

// The program name the kernel keeps for process `pid`, or "".
std::string ProcessName(long pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

// Why the lock on `fd` is refused: NIXO when the holder is a NIXO, else
// whatever the holder is, as far as it can be told.
std::string InUse(const std::string& folder, const std::string& lockPath, int fd) {
  const std::optional<long> holder = LockHolder(fd);
  const std::string name = holder ? ProcessName(*holder) : "";
  if (name == "nixo") {
    return "NIXO is already running on " + folder + " (process " + std::to_string(*holder) + ")";
  }
  std::string who = "another process";
  if (holder) {
    who += " (" + (name.empty() ? std::string() : name + ", ") + "process " +
           std::to_string(*holder) + ")";
  }
  return "the desk " + folder + " is in use by " + who + ", which holds its lock file " +
         lockPath;
}

constexpr const char* kOpenLockFile = "cannot open the lock file";

// The lock file `path`, made when it is missing.
UniqueFd OpenOrMakeLockFile(const std::string& path) {
  try {
    return OpenDeskFile(path, O_RDWR, kOpenLockFile);
  } catch (const Fault& fault) {
    if (fault.error != ENOENT) throw;
  }
  UniqueFd made = CreatePrivateFile(path);
  if (made) return made;
  // Another NIXO starting at the same moment made it first.
  if (errno == EEXIST) return OpenDeskFile(path, O_RDWR, kOpenLockFile);
  throw PathFault(FaultKind::kFile, path, kOpenLockFile, errno);
}

}  // namespace

InstanceLock::InstanceLock(const std::string& dataDir, LockUse use)
    : name_(DosName(dataDir, "\\NIXO.LCK")) {
  // The lock file stays from one run to the next; it is never removed, since
  // another NIXO may hold its lock. An existing one must pass the desk's
  // checks; a missing one is made new, never through a link.
  const std::string path = HostPath(name_);
  fd_ = OpenOrMakeLockFile(path);
  // flock belongs to the open file, so a second lock fails even within the
  // same process.
  const int how = use == LockUse::kSession ? LOCK_SH : LOCK_EX;
  while (::flock(fd_.get(), how | LOCK_NB) != 0) {
    const int error = errno;
    if (error == EINTR) continue;
    const std::string inUse =
        error == EWOULDBLOCK ? InUse(HostFolder(dataDir), path, fd_.get()) : "";
    fd_.reset();
    if (error == EWOULDBLOCK) throw Fault(FaultKind::kInUse, "", "", inUse);
    throw PathFault(FaultKind::kFile, path, "cannot lock the lock file", error);
  }
}

namespace {

// Sets (F_WRLCK, without waiting) or lets go (F_UNLCK) of the reading's
// byte; false when another open file holds it.
bool SetReadingLock(int fd, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 1;
  for (;;) {
    if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) return true;
    if (errno != EINTR) return false;
  }
}

}  // namespace

// A lock the kernel refuses for another reason than another holder is told
// as taken elsewhere too: the reading is refused, never left unguarded.
ReadingClaim InstanceLock::ClaimReading() {
  const bool held = SetReadingLock(fd_.get(), F_WRLCK);
  return ReadingClaim(held ? fd_.get() : -1, held);
}

ReadingClaim::ReadingClaim(ReadingClaim&& other) noexcept : fd_(other.fd_), held_(other.held_) {
  other.fd_ = -1;
}

ReadingClaim::~ReadingClaim() {
  if (fd_ >= 0) SetReadingLock(fd_, F_UNLCK);
}

}  // namespace nixo
