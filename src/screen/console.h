// Writing into the text screen: the console channel, which interprets the
// Select Graphic Rendition escapes ESC "[" ... "m", and plain output, which
// has its own colours and never interprets escapes. Both write where the
// cursor stands.
#pragma once

#include <cstdint>
#include <string_view>

#include "screen/text_screen.h"

namespace nixo {

// Moves the cursor; the second form also sets visibility and shape.
void MoveCursor(TextScreen& screen, int row, int column);
void MoveCursor(TextScreen& screen, int row, int column, bool visible,
                CursorShape shape = CursorShape::kFull);

class ConsoleChannel {
 public:
  explicit ConsoleChannel(TextScreen& screen) : screen_(screen) {}

  // Writes code page 437 text at the cursor, styles included, and with
  // `lineEnd` a line end. After column 80 text goes on in column 1 of the
  // next row; a line end or a wrap on row 25 scrolls the screen up.
  void Write(std::string_view text, bool lineEnd = false);

  // Writes text from outside (a record, a keystroke) at the cursor in the
  // channel's attributes, interpreting no byte: an ESC shows as its glyph.
  void WriteGlyphs(std::string_view text);

  // The attribute byte text written now would get.
  std::uint8_t attribute() const;

 private:
  void Apply(int parameter);
  void Put(std::uint8_t ch);
  void NewLine();

  TextScreen& screen_;
  // Palette colours (0-7), as set by 30-37 and 40-47.
  int foreground_ = 7;
  int background_ = 0;
  bool bright_ = false;
  bool blink_ = false;
  bool reverse_ = false;
};

class PlainOutput {
 public:
  explicit PlainOutput(TextScreen& screen) : screen_(screen) {}

  // Foreground 0-15, background 0-7, for plain output and clearing.
  void SetColours(int foreground, int background);
  // Blanks in the colours last set; the cursor to row 1, column 1.
  void ClearScreen();
  // Writes text as it stands (no escapes), with `lineEnd` a line end.
  void Write(std::string_view text, bool lineEnd = false);
  // Writes blanks up to `column` of the current row.
  void MoveToColumn(int column);

 private:
  TextScreen& screen_;
  std::uint8_t attr_ = 0x07;
};

}  // namespace nixo
