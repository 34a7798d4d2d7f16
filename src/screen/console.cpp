#include "screen/console.h"

#include <algorithm>

#include "screen/palette.h"

namespace nixo {

namespace {

constexpr std::uint8_t kEscape = 27;

// The final byte of a control sequence (ESC "[" parameters, intermediates,
// final): "@" to "~".
bool IsFinalByte(char ch) { return ch >= 0x40 && ch <= 0x7E; }

bool IsSgrParameter(char ch) { return (ch >= '0' && ch <= '9') || ch == ';'; }

// Moves the cursor to column 1 of the next row, scrolling on row 25 with the
// new row blank in `attr`.
void LineEnd(TextScreen& screen, std::uint8_t attr) {
  Cursor& cursor = screen.cursor();
  screen.SetWrapPending(false);
  cursor.column = 1;
  if (cursor.row >= kRows) {
    screen.ScrollUp(attr);
    cursor.row = kRows;
  } else {
    ++cursor.row;
  }
}

// Puts one character at the cursor and advances it; a character after column
// 80 goes to column 1 of the next row.
void PutCell(TextScreen& screen, std::uint8_t ch, std::uint8_t attr) {
  if (screen.WrapPending()) LineEnd(screen, attr);
  Cursor& cursor = screen.cursor();
  screen.At(cursor.row, cursor.column) = Cell{ch, attr};
  if (cursor.column >= kColumns) {
    cursor.column = kColumns;
    screen.SetWrapPending(true);
  } else {
    ++cursor.column;
  }
}

}  // namespace

void MoveCursor(TextScreen& screen, int row, int column) {
  Cursor& cursor = screen.cursor();
  cursor.row = std::clamp(row, 1, kRows);
  cursor.column = std::clamp(column, 1, kColumns);
  screen.SetWrapPending(false);
}

void MoveCursor(TextScreen& screen, int row, int column, bool visible, CursorShape shape) {
  MoveCursor(screen, row, column);
  screen.cursor().visible = visible;
  screen.cursor().shape = shape;
}

// --- ConsoleChannel ---------------------------------------------------------

std::uint8_t ConsoleChannel::attribute() const {
  int shownForeground = reverse_ ? background_ : foreground_;
  int shownBackground = reverse_ ? foreground_ : background_;
  if (bright_) shownForeground += 8;
  int attr = shownForeground | (shownBackground << 4);
  if (blink_) attr |= 0x80;
  return static_cast<std::uint8_t>(attr);
}

void ConsoleChannel::Apply(int parameter) {
  if (parameter == 0) {
    foreground_ = 7;
    background_ = 0;
    bright_ = blink_ = reverse_ = false;
  } else if (parameter == 1) {
    bright_ = true;
  } else if (parameter == 5) {
    blink_ = true;
  } else if (parameter == 7) {
    reverse_ = true;
  } else if (parameter >= 30 && parameter <= 37) {
    foreground_ = PaletteColour(parameter - 30);
  } else if (parameter >= 40 && parameter <= 47) {
    background_ = PaletteColour(parameter - 40);
  }
  // Every other parameter is ignored, as the console driver does.
}

void ConsoleChannel::Put(std::uint8_t ch) { PutCell(screen_, ch, attribute()); }

void ConsoleChannel::NewLine() { LineEnd(screen_, attribute()); }

void ConsoleChannel::WriteGlyphs(std::string_view text) {
  for (char ch : text) Put(static_cast<std::uint8_t>(ch));
}

void ConsoleChannel::Write(std::string_view text, bool lineEnd) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto ch = static_cast<std::uint8_t>(text[i]);
    if (ch != kEscape) {
      Put(ch);
      ++i;
      continue;
    }
    // An escape: only ESC "[" digits and ";" "m" has a meaning. Any other
    // control sequence is swallowed whole, up to its final byte, and any
    // other escape with the character after it, so no half of a sequence
    // ever shows on the screen.
    ++i;
    if (i >= text.size()) break;
    if (text[i] != '[') {
      ++i;
      continue;
    }
    ++i;
    std::size_t end = i;
    while (end < text.size() && !IsFinalByte(text[end])) ++end;
    const bool sgr = end < text.size() && text[end] == 'm' &&
                     std::all_of(text.begin() + i, text.begin() + end, IsSgrParameter);
    if (sgr) {
      // Parameters are applied left to right; an empty one counts as 0.
      int value = 0;
      for (std::size_t k = i; k <= end; ++k) {
        if (text[k] == ';' || text[k] == 'm') {
          Apply(value);
          value = 0;
        } else {
          value = std::min(value * 10 + (text[k] - '0'), 9999);
        }
      }
    }
    i = end + 1;
  }
  if (lineEnd) NewLine();
}

// --- PlainOutput ------------------------------------------------------------

void PlainOutput::SetColours(int foreground, int background) {
  attr_ = static_cast<std::uint8_t>((foreground & 0x0F) | ((background & 0x07) << 4));
}

void PlainOutput::ClearScreen() {
  screen_.Fill(attr_);
  MoveCursor(screen_, 1, 1);
}

void PlainOutput::Write(std::string_view text, bool lineEnd) {
  for (char ch : text) PutCell(screen_, static_cast<std::uint8_t>(ch), attr_);
  if (lineEnd) LineEnd(screen_, attr_);
}

void PlainOutput::MoveToColumn(int column) {
  column = std::min(column, kColumns);
  while (!screen_.WrapPending() && screen_.cursor().column < column) PutCell(screen_, ' ', attr_);
}

}  // namespace nixo
