// The reversible character shift that keeps the owner's name and message
// texts unreadable in the data file.
#pragma once

#include <string>
#include <string_view>

namespace nixo {

struct TextScrambler {
  // The base amount and the period, shared by every program that reads the
  // file. Every character that can be typed into a field (code page 437
  // bytes 32 to 254, see CanStore) shifts to a code that fits in a byte and is
  // never a blank.
  static constexpr int kBase = 1;
  static constexpr int kPeriod = 1;

  // Both drop the trailing blanks of `text` first and return a text exactly as
  // long as what remains.
  static std::string Scramble(std::string_view text);
  static std::string Unscramble(std::string_view text);

  // True when a typed character can be stored scrambled (its shifted code
  // fits in one byte and is not a blank): code page 437 bytes 32 to 254.
  static bool CanStore(unsigned char ch);
};

}  // namespace nixo
