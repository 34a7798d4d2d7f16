// TINTVIEW: every foreground colour (0-15) on every background colour (0-7)
// of the text palette, each combination written as its two colour names in
// those colours, so that one can see which combinations read well.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace nixo {

// How the terminal shows colours.
enum class ChartColours {
  kNone,     // no colours (or no terminal): the names alone, a line a row
  kEight,    // eight colours: bright foregrounds as bold
  kSixteen,  // sixteen colours: bright foregrounds as the bright colours 90-97
};

// The colour names by palette number. The light half marks a light variant
// of the dark half with "*"; Gray and Yellow have names of their own.
inline constexpr std::array<std::string_view, 16> kColourNames = {
    "Black  ", "Blue   ", "Green  ", "Cyan   ", "Red    ", "Magenta", "Brown  ", "White  ",
    " Gray   ", "*Blue   ", "*Green  ", "*Cyan   ", "*Red    ", "*Magenta", " Yellow ", "*White  "};

// The whole chart as the bytes to write to the terminal. With colours: the
// screen cleared in 7 on 0, then the 120 cells, each after the colour
// sequence of its foreground on its background, five cells to a row of 80
// columns, with no line end after the last cell, and 15 on 7 left in effect.
std::string ColourChart(ChartColours colours);

// What the terminal on `fd` can show, from its terminfo entry (TERM): none
// when `fd` is not a terminal, TERM is unset or dumb, or it has fewer than
// eight colours.
ChartColours TerminalChartColours(int fd);

}  // namespace nixo
