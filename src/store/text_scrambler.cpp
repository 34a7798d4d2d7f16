#include "store/text_scrambler.h"

#include "store/records.h"

namespace nixo {

namespace {

// The amount added at position i (counting from 1).
int Shift(std::size_t i) {
  return TextScrambler::kBase + static_cast<int>(i % TextScrambler::kPeriod);
}

// Codes wrap within the byte: characters outside CanStore never reach a
// field from the editors, and wrapping keeps any byte reversible.
std::string ShiftAll(std::string_view text, int sign) {
  std::string result = TrimRight(text);
  for (std::size_t i = 0; i < result.size(); ++i) {
    const int code = static_cast<unsigned char>(result[i]) + sign * Shift(i + 1);
    result[i] = static_cast<char>(static_cast<unsigned char>(code & 0xFF));
  }
  return result;
}

}  // namespace

std::string TextScrambler::Scramble(std::string_view text) { return ShiftAll(text, +1); }

std::string TextScrambler::Unscramble(std::string_view text) { return ShiftAll(text, -1); }

bool TextScrambler::CanStore(unsigned char ch) {
  const int largestShift = kBase + kPeriod - 1;
  return ch >= 32 && ch + largestShift <= 255 && ch + kBase > 32;
}

}  // namespace nixo
