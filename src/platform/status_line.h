// Row 25 on a terminal's host-writable status line. A VT320, VT420 or VT520
// has 24 lines on its main display and, below them, a status line the host
// may write: NIXO puts rows 1 to 24 on the display and row 25 there. What
// goes to the terminal for that row is worked out here, from the cells and
// the terminal's strings alone, so that whatever draws the main display can
// send it.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "screen/text_screen.h"

namespace nixo {

// How a cell shows on a terminal without colour: a background lighter than
// its foreground in reverse video, a bright foreground bold, the blink bit
// as blinking.
struct MonochromeLook {
  bool bold = false;
  bool blink = false;
  bool reverse = false;
  bool operator==(const MonochromeLook&) const = default;
};
MonochromeLook LookWithoutColour(std::uint8_t attr);

// The terminal's strings for its status line, as terminfo gives them; ""
// where the terminal has none.
struct StatusLineCodes {
  std::string to;       // onto the status line, at its first column (tsl with 0)
  std::string from;     // back to the main display, its cursor where it was (fsl)
  std::string off;      // the status line switched off (dsl)
  std::string plain;    // every rendition off (sgr0)
  std::string bold;     // bold
  std::string blink;    // blink
  std::string reverse;  // rev
  std::string lineSetOn;   // smacs: the line-drawing set
  std::string lineSetOff;  // rmacs
  std::string lineSet;     // acsc: pairs of a line-drawing letter and the byte that draws it
};

// The bytes that write `row` (kColumns cells) on the status line from its
// first column, without colour, and go back to the main display with every
// rendition off and the usual character set. The characters are UTF-8, or
// with `sevenBit` 7-bit only: lines and boxes through the terminal's
// line-drawing set, the ASCII stand-ins for every other glyph.
std::string StatusLineBytes(std::span<const Cell, kColumns> row, const StatusLineCodes& codes,
                            bool sevenBit);

}  // namespace nixo
