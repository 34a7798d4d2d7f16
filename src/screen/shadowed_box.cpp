/*
 * Draws a box at a fixed place by moving the cursor and writing styled text through the console,
 * first the rows, then the shadow beside and below them.
 */
#include "screen/shadowed_box.h"

#include "screen/styles.h"

namespace nixo {

namespace {

constexpr int kBoxColumn = 21;
constexpr int kBottomRow = 13;
constexpr int kShadowWidth = 2;

}  // namespace

void DrawShadowedBox(TextScreen& screen, ConsoleChannel& console, const std::string& boxStyle,
                     int top, const std::vector<std::string>& rows) {
  int row = top;
  for (const std::string& text : rows) {
    MoveCursor(screen, row++, kBoxColumn);
    console.Write(boxStyle + text);
  }
  const std::string shadow = style::kPlain + std::string(kShadowWidth, ' ');
  // For a box from row 11 this covers rows 12 and 13 at columns 58 and 59.
  for (row = top + 1; row <= kBottomRow; ++row) {
    MoveCursor(screen, row, kBoxColumn + kBoxWidth);
    console.Write(shadow);
  }
  // Columns 23 to 59, ending level with the shadow on the right.
  MoveCursor(screen, kBottomRow + 1, kBoxColumn + kShadowWidth);
  console.Write(style::kPlain + std::string(kBoxWidth, ' '));
}

void DrawShadowedNotice(TextScreen& screen, ConsoleChannel& console, const std::string& boxStyle,
                        const std::string& text) {
  const std::string blank(kBoxWidth, ' ');
  DrawShadowedBox(screen, console, boxStyle, 11, {blank, text, blank});
}

}  // namespace nixo
