// The desk's lock: a lock on the lock file NIXO.LCK in DataDir, held for the
// life of the object. Any number of NIXO sessions share it; a sole holder
// (nixo-setup resetting the passwords) keeps every session out and is kept
// out by any. The lock lives on its own file so that it outlasts the data
// file being replaced, and the kernel lets it go when the process ends,
// however it ends. Beside it, the same file carries the claim on reading
// all messages, one session's at a time.
#pragma once

#include <string>

#include "posix/unique_fd.h"

namespace nixo {

// How the desk's lock is held: shared by the sessions, or by one alone.
enum class LockUse { kSole, kSession };

class ReadingClaim;

class InstanceLock {
 public:
  // Takes the lock without waiting. Throws a Fault of kind kInUse when
  // another process (or another InstanceLock) holds it in a way `use` cannot
  // share: a NIXO, or another program (nixo-setup resetting the passwords, a
  // tool of someone's), the text says which, as far as the kernel's list of
  // locks tells. Of kind kFile when the lock file cannot be opened or
  // created, and a refusal (desk_trust.h) for one that others could have
  // changed.
  explicit InstanceLock(const std::string& dataDir, LockUse use = LockUse::kSole);
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // The lock file's name as the system shows it: DataDir\NIXO.LCK.
  const std::string& name() const { return name_; }

  // The claim on reading all messages, taken without waiting; one that is
  // not held() when another session holds it.
  ReadingClaim ClaimReading();

 private:
  std::string name_;
  UniqueFd fd_;
};

// Reading all messages, with its marks and its removal, for as long as the
// claim lives: an open-file-description lock of the lock file's first byte,
// so that the kernel lets it go with the session, however it ends.
class ReadingClaim {
 public:
  // A claim without a lock file: held, excluding nobody (a desk run without
  // the desk's lock, in tests).
  ReadingClaim() = default;
  ~ReadingClaim();
  ReadingClaim(ReadingClaim&& other) noexcept;
  ReadingClaim& operator=(ReadingClaim&&) = delete;
  ReadingClaim(const ReadingClaim&) = delete;

  bool held() const { return held_; }

 private:
  friend class InstanceLock;
  ReadingClaim(int fd, bool held) : fd_(fd), held_(held) {}
  int fd_ = -1;
  bool held_ = true;
};

}  // namespace nixo
