/*
 * Builds the escape sequence for a set of palette colours, renumbering them to the ANSI order on
 * the way.
 */
#include "screen/palette.h"

namespace nixo {

std::string ColourSgr(const SgrColours& colours, LightForeground light, AllOff off) {
  const int foreground = colours.foreground & 0x0F;
  const int ansi = AnsiColour(foreground);
  std::string sequence = off == AllOff::kZero ? "\x1b[0;" : "\x1b[;";
  if (foreground < 8) {
    sequence += std::to_string(30 + ansi);
  } else if (light == LightForeground::kBright) {
    // Palette 14 drops to 6, which is ANSI 3: 93 here, 1;33 below.
    sequence += std::to_string(90 + ansi);
  } else {
    sequence += "1;" + std::to_string(30 + ansi);
  }
  sequence += ";" + std::to_string(40 + AnsiColour(colours.background));
  if (colours.blink) sequence += ";5";
  sequence += "m";
  return sequence;
}

}  // namespace nixo
