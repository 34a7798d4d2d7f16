// The colours of the text palette, the one table of them. The attribute byte
// numbers them black, blue, green, cyan, red, magenta, brown, white (then the
// same eight light); SGR escapes (30-37, 40-47, 90-97) and curses (COLOR_*)
// number the same eight in the ANSI order: black, red, green, yellow, blue,
// magenta, cyan, white.
#pragma once

#include <array>

namespace nixo {

inline constexpr std::array<int, 8> kAnsiOfPalette = {0, 4, 2, 6, 1, 5, 3, 7};

// The ANSI (and curses) number of palette colour `colour`, light or dark.
constexpr int AnsiColour(int colour) { return kAnsiOfPalette[colour & 7]; }

// The palette colour (0-7) of ANSI colour `ansi` (0-7).
constexpr int PaletteColour(int ansi) {
  for (int colour = 0; colour < 8; ++colour) {
    if (kAnsiOfPalette[colour] == (ansi & 7)) return colour;
  }
  return 0;
}

}  // namespace nixo
