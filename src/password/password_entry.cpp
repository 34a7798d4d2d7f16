#include "password/password_entry.h"

#include <sodium.h>
#include <sys/prctl.h>

#include <algorithm>
#include <cstring>

namespace nixo {

PasswordEntry::PasswordEntry() {
  const int before = ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0);
  dumpableBefore_ = before < 0 ? 1 : before;
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

PasswordEntry::~PasswordEntry() {
  Wipe();
  // Entries end in the reverse order they began, so each gives back what it
  // found: the outermost one the state the process had.
  ::prctl(PR_SET_DUMPABLE, dumpableBefore_, 0, 0, 0);
}

PasswordEntry::Taken PasswordEntry::Take(const Key& key) {
  if (key == Key::kEnter) return Taken::kEnded;
  if (keys_ == kMaxKeys) return Taken::kFilled;
  Key upper = key.Upper();
  Append(upper.Bytes());
  sodium_memzero(&upper, sizeof upper);
  return ++keys_ == kMaxKeys ? Taken::kFilled : Taken::kAdded;
}

void PasswordEntry::Append(std::string_view key) {
  const std::size_t n = std::min(key.size(), kCapacity - size_);
  if (n == 0) return;  // no key, or a full entry: nothing to copy from
  std::memcpy(bytes_.data() + size_, key.data(), n);
  size_ += n;
}

void PasswordEntry::Wipe() {
  sodium_memzero(bytes_.data(), bytes_.size());
  size_ = 0;
  keys_ = 0;
}

}  // namespace nixo
