// The frame writer: the bytes that turn what a terminal shows into the next
// frame. Pure: a function of the frame shown, the new frame, the terminal's
// capabilities and the pen (what the terminal's rendition, character set and
// cursor are now), doing no I/O. The pen carries from one frame to the next,
// so that only what differs is sent: a character typed into a field, with
// the pen and cursor already right, costs its own byte.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "screen/text_screen.h"

namespace nixo {

// What a terminfo entry offers, as the writer uses it. Strings are the
// entry's own, with their parameters and padding; an empty one is missing.
struct TerminalCaps {
  std::string cup, cuf, cuf1, cub, cub1, cr, hpa, cud1;  // the output is not post-processed (no ONLCR)
  std::string el, ech, rep, clear;
  std::string ich, ich1, dch, dch1;  // a row's cells shifted by one
  std::string sgr0, sgr, bold, blink, rev, setaf, setab;
  std::string smacs, rmacs, enacs;
  std::string civis, cnorm, cvvis;
  std::string tsl, fsl, dsl;  // the host-writable status line
  std::string smcup, rmcup;   // the terminal's full-screen mode, if it has one
  std::string pasteOn, pasteOff;  // bracketed paste (BE, BD), if the terminal has it
  bool am = false, xenl = false, bce = false, xon = false;
  // The size of the type, for a line that tells none (a serial line).
  int typeRows = 0, typeColumns = 0;
  // A status line the host may write, that takes escapes and a whole row
  // (hs, tsl, fsl, eslok, and wsl absent or at least 80 columns).
  bool hasStatusLine = false;
  int colours = 0;  // colours the terminal has (terminfo colors), 0 for none
  // The line-drawing set (acsc): what the terminal prints, in its
  // alternate set, for each VT100 letter; 0 where it has nothing.
  std::array<char, 128> acs{};
  // Padding ($<N>) at the line's speed: bits a second, 0 for none; the
  // slowest speed that needs padding (pb, 0 for any); the pad character
  // (terminfo pad, else NUL); false when the entry has npc.
  int baud = 0;
  int padBaud = 0;
  char padChar = '\0';
  bool pads = true;

  // How the cells come out: UTF-8, or 7-bit bytes only (lines and boxes in
  // the line-drawing set, ASCII stand-ins for the other glyphs).
  bool sevenBit = false;
  // Row 25 goes on the status line (tsl ... fsl), rows 1-24 on the display.
  bool statusLine = false;
};

// The terminal's state as the writer last left it. `known` false means
// nothing is known (at the start, after a signal, a resize): the next frame
// is written whole.
struct Pen {
  bool known = false;
  bool bold = false, blink = false, reverse = false;
  int fg = -1, bg = -1;  // terminal colour numbers, -1 for the default
  int acs = -1;          // 1 in the line-drawing set, 0 not, -1 unknown
  int row = 0, column = 0;  // the cursor, 0 when unknown
  int cursorMode = -1;   // 0 hidden, 1 normal, 2 very visible, -1 unknown
};

struct Frame {
  std::array<Cell, kRows * kColumns> cells{};
  Cursor cursor{};
};

// The bytes that make the terminal, showing `shown` with `pen`, show `next`,
// with the cursor where `next` has it. Updates `pen`. When `pen.known` is
// false the screen is cleared and `next` written whole, `shown` unused.
std::string WriteFrame(const Frame& shown, const Frame& next, const TerminalCaps& caps, Pen& pen);

// The bytes that give the terminal back as a shell expects it: default
// rendition, the primary character set, the cursor shown, the status line
// off where row 25 was on it.
std::string RestoreTerminal(const TerminalCaps& caps, const Pen& pen);

// The status line switched off (dsl), or blanked where it cannot be.
std::string StatusLineOff(const TerminalCaps& caps);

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

// A capability string with its parameters filled in and its padding
// expanded for the line (tparm's and tputs' work, without the output).
std::string Format(const TerminalCaps& caps, const std::string& capability, int p1 = 0, int p2 = 0);

}  // namespace nixo
