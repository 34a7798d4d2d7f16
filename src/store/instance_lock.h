// One NIXO per data directory: an exclusive lock on the lock file NIXO.LCK in
// DataDir, held for the life of the object. The lock lives on its own file so
// that it outlasts the data file being replaced, and the kernel lets it go
// when the process ends, however it ends.
#pragma once

#include <string>

#include "posix/unique_fd.h"
#include "dos/fault.h"

namespace nixo {

class InstanceLock {
 public:
  // Takes the lock without waiting. Throws a Fault of kind kInUse when
  // another process (or another InstanceLock) holds it: a NIXO, or another
  // program (nixo-setup resetting the passwords, a tool of someone's), the
  // text says which, as far as the kernel's list of locks tells. Of kind
  // kFile when the lock file cannot be opened or created, and a refusal
  // (desk_trust.h) for one that others could have changed.
  explicit InstanceLock(const std::string& dataDir);
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // The lock file's name as the system shows it: DataDir\NIXO.LCK.
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  UniqueFd fd_;
};

}  // namespace nixo
