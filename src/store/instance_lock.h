// One NIXO per data directory: an exclusive lock on the lock file NIXO.LCK in
// DataDir, held for the life of the object. The lock lives on its own file so
// that it outlasts the data file being replaced, and the kernel lets it go
// when the process ends, however it ends.
#pragma once

#include <string>

#include "posix/unique_fd.h"
#include "store/message_file.h"

namespace nixo {

// Another process holds the lock on the same data directory: a NIXO, or
// another program (nixo-setup resetting the passwords, a tool of someone's).
// The text says which, as far as the kernel's list of locks tells.
struct AlreadyRunning : StoreError {
  using StoreError::StoreError;
};

class InstanceLock {
 public:
  // Takes the lock without waiting. Throws AlreadyRunning when another
  // process (or another InstanceLock) holds it, StoreError when the lock file
  // cannot be opened or created.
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
