// The colours of the text palette, the one table of them. The attribute byte
// numbers them black, blue, green, cyan, red, magenta, brown, white (then the
// same eight light); SGR escapes (30-37, 40-47, 90-97) and curses (COLOR_*)
// number the same eight in the ANSI order: black, red, green, yellow, blue,
// magenta, cyan, white.
#pragma once

#include <array>
#include <string>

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

// How an SGR sequence asks for a light foreground (palette 8-15).
enum class LightForeground {
  kBold,    // bold and the dark colour, 1;30-37: what every colour console knows
  kBright,  // the light colours' own numbers, 90-97: for sixteen-colour terminals
};

// How an SGR sequence turns off the attributes in force before its colours:
// with a 0, or with an empty first parameter, which reads as a 0.
enum class AllOff { kZero, kEmpty };

struct SgrColours {
  int foreground = 7;  // palette 0-15
  int background = 0;  // palette 0-7
  bool blink = false;
};

// The one SGR sequence for palette colours: ESC "[", every attribute off,
// the foreground, the background, 5 when blinking, "m". Bright white on
// blue is "\x1b[0;1;37;44m" in the bold form, "\x1b[0;97;44m" in the other.
std::string ColourSgr(const SgrColours& colours, LightForeground light, AllOff off = AllOff::kZero);

}  // namespace nixo
