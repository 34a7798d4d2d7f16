#include "tintview/chart.h"

#include "screen/palette.h"

namespace nixo {

namespace {

constexpr int kCellsPerRow = 5;

// Every sequence starts from 0 so that the bold of a light foreground on an
// eight-colour terminal does not carry over to the next cell.
std::string ColourSequence(int foreground, int background, ChartColours colours) {
  const LightForeground light =
      colours == ChartColours::kSixteen ? LightForeground::kBright : LightForeground::kBold;
  return ColourSgr({foreground, background}, light);
}

std::string CursorTo(int row, int column) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

}  // namespace

std::string ColourChart(ChartColours colours) {
  const bool coloured = colours != ChartColours::kNone;
  std::string chart;
  if (coloured) chart += ColourSequence(7, 0, colours) + CursorTo(1, 1) + "\x1b[2J";

  int cell = 0;
  for (int f = 0; f <= 15; ++f) {
    const std::string_view separator = f <= 7 ? " " : "";
    for (int b = 0; b <= 7; ++b) {
      if (b == f) continue;
      if (cell > 0 && cell % kCellsPerRow == 0) {
        // Each row is placed by itself, so a terminal wider than 80 columns
        // still shows five cells to a row. A plain listing gets lines.
        chart += coloured ? CursorTo(cell / kCellsPerRow + 1, 1) : "\n";
      }
      if (coloured) chart += ColourSequence(f, b, colours);
      chart += ' ';
      chart += kColourNames[b];
      chart += separator;
      chart += kColourNames[f];
      ++cell;
    }
  }
  // On a screen the cursor stays after the last cell, so nothing scrolls; a
  // plain listing ends its last line.
  if (!coloured) chart += '\n';
  return chart;
}

}  // namespace nixo
