// The text screen: 25 rows of 80 cells, each a code page 437 character and an
// attribute byte (foreground bits 0-3, background bits 4-6, blink bit 7), and
// the cursor. Pure data: whatever writes to the screen writes here, and a host
// presents it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace nixo {

constexpr int kRows = 25;
constexpr int kColumns = 80;

struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

enum class CursorShape { kFull, kHalf };  // scan lines 1-7, or 1-4

struct Cursor {
  int row = 1;  // 1..25
  int column = 1;  // 1..80
  bool visible = true;
  CursorShape shape = CursorShape::kFull;
  bool operator==(const Cursor&) const = default;
};

class TextScreen {
 public:
  // Rows and columns count from 1, as on the screen.
  Cell& At(int row, int column) { return cells_[Index(row, column)]; }
  const Cell& At(int row, int column) const { return cells_[Index(row, column)]; }

  std::uint8_t Attribute(int row, int column) const { return At(row, column).attr; }

  Cursor& cursor() { return cursor_; }
  const Cursor& cursor() const { return cursor_; }

  // A writer that has just filled column 80 leaves the cursor there with the
  // wrap pending: the next character goes to column 1 of the next row, and a
  // line end moves down one row only. So a text that ends in column 80 of row
  // 25 does not scroll the screen. Moving the cursor clears it.
  bool WrapPending() const { return wrapPending_ && cursor_.column == kColumns; }
  void SetWrapPending(bool pending) { wrapPending_ = pending; }

  // Every cell, row by row: what a picture file loads and a host presents.
  std::array<Cell, kRows * kColumns>& cells() { return cells_; }
  const std::array<Cell, kRows * kColumns>& cells() const { return cells_; }

  void Fill(std::uint8_t attr) {
    for (Cell& c : cells_) c = Cell{' ', attr};
  }

  // Moves rows 2..25 up one and blanks row 25 in `attr`.
  void ScrollUp(std::uint8_t attr) {
    for (int i = 0; i < (kRows - 1) * kColumns; ++i) cells_[i] = cells_[i + kColumns];
    for (int i = (kRows - 1) * kColumns; i < kRows * kColumns; ++i) cells_[i] = Cell{' ', attr};
  }

  // The characters of one row (code page 437), for tests and plain dumps.
  std::string RowText(int row) const {
    std::string s;
    for (int c = 1; c <= kColumns; ++c) s += static_cast<char>(At(row, c).ch);
    return s;
  }

 private:
  static int Index(int row, int column) {
    if (row < 1) row = 1;
    if (row > kRows) row = kRows;
    if (column < 1) column = 1;
    if (column > kColumns) column = kColumns;
    return (row - 1) * kColumns + (column - 1);
  }

  std::array<Cell, kRows * kColumns> cells_{};
  Cursor cursor_{};
  bool wrapPending_ = false;
};

}  // namespace nixo
