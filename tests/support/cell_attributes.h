// The attributes the styles leave in the screen's cells (screen/styles.h),
// as the tests expect them: the background colour in the high nibble, the
// foreground in the low one, and kBlinkAttr for blinking.
#pragma once

#include <cstdint>

namespace nixo::testing {

constexpr std::uint8_t kPlainAttr = 0x07;  // light grey on black
constexpr std::uint8_t kBrightYellowAttr = 0x0E;
constexpr std::uint8_t kBoldAttr = 0x0F;  // bright white on black
constexpr std::uint8_t kWhiteOnBlueAttr = 0x17;
constexpr std::uint8_t kBrightWhiteOnBlueAttr = 0x1F;
constexpr std::uint8_t kBrightWhiteOnGreenAttr = 0x2F;
constexpr std::uint8_t kBrightWhiteOnCyanAttr = 0x3F;
constexpr std::uint8_t kBlackOnRedAttr = 0x40;
constexpr std::uint8_t kBrightWhiteOnRedAttr = 0x4F;
constexpr std::uint8_t kBrightWhiteOnMagentaAttr = 0x5F;
constexpr std::uint8_t kReverseAttr = 0x70;  // black on light grey
constexpr std::uint8_t kBlinkAttr = 0x80;

}  // namespace nixo::testing
