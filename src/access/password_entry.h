// A password as it is typed: one buffer of fixed size that never moves, wiped
// whole when the entry is done with, and a process kept out of core dumps for
// as long as a typed password is held.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace nixo {

class PasswordEntry {
 public:
  // Twenty keys of at most two characters (a key without a character of its
  // own is the character 0 and a scan code).
  static constexpr std::size_t kCapacity = 40;

  // Stops core dumps until the entry ends (the state before is given back).
  PasswordEntry();
  ~PasswordEntry();
  PasswordEntry(const PasswordEntry&) = delete;
  PasswordEntry& operator=(const PasswordEntry&) = delete;

  // Adds the characters of one key; what does not fit is dropped.
  void Append(std::string_view key);
  std::string_view View() const { return {bytes_.data(), size_}; }
  bool operator==(const PasswordEntry& other) const { return View() == other.View(); }
  // Overwrites the whole buffer and empties the entry.
  void Wipe();

 private:
  std::array<char, kCapacity> bytes_{};
  std::size_t size_ = 0;
  int dumpableBefore_ = 1;
};

}  // namespace nixo
