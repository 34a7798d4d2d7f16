// A password as it is typed: one buffer of fixed size that never moves, wiped
// whole when the entry is done with, and a process kept out of core dumps for
// as long as a typed password is held.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "store/records.h"
#include "screen/key.h"

namespace nixo {

class PasswordEntry {
 public:
  // The most keys an entry takes, one a column of the password field: the
  // 20th ends it, as Enter does.
  static constexpr int kMaxKeys = HeaderRecord::kPasswordWidth;
  // Twenty keys of at most two characters (a key without a character of its
  // own is the character 0 and a scan code).
  static constexpr std::size_t kCapacity = 40;

  // What one key did to the entry.
  enum class Taken {
    kAdded,   // a key of the password, shown as one mask character
    kFilled,  // the 20th key: added and shown, and the entry is complete
    kEnded,   // Enter: the entry is complete, and Enter is no part of it
  };

  // Stops core dumps until the entry ends (the state before is given back).
  PasswordEntry();
  ~PasswordEntry();
  PasswordEntry(const PasswordEntry&) = delete;
  PasswordEntry& operator=(const PasswordEntry&) = delete;

  // Takes one key as every password entry of the system does: Enter ends
  // the entry; every other key is a key of the password, a small letter as
  // its capital. Backspace is no edit but the character 8, and the other
  // control and cursor keys are their characters too; a key without any
  // (none of the keyboard's) adds nothing but counts all the same. No key
  // is taken once the entry is complete. The copy of the key made here is
  // wiped; the caller wipes `key`.
  Taken Take(const Key& key);
  // The keys taken since the entry began (Enter not among them).
  int Keys() const { return keys_; }

  // Adds the characters of one key; what does not fit is dropped.
  void Append(std::string_view key);
  std::string_view View() const { return {bytes_.data(), size_}; }
  bool operator==(const PasswordEntry& other) const { return View() == other.View(); }
  // Overwrites the whole buffer and empties the entry: it begins again.
  void Wipe();

 private:
  std::array<char, kCapacity> bytes_{};
  std::size_t size_ = 0;
  int keys_ = 0;
  int dumpableBefore_ = 1;
};

}  // namespace nixo
