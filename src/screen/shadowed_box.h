// The box that password prompts and notices stand in: 37 columns wide at
// column 21, down to row 13, with a shadow of two columns to its right from
// its second row on and one row below it (row 14, from column 23), in the
// plain style.
#pragma once

#include <string>
#include <vector>

#include "screen/console.h"
#include "screen/text_screen.h"

namespace nixo {

constexpr int kBoxWidth = 37;

// Draws the box from row `top`: `rows` are its rows from there to row 13,
// each 37 columns, written after `boxStyle` (a row may change the style on
// its way). An empty `boxStyle` keeps the attributes in force. The shadow
// is drawn after the rows.
void DrawShadowedBox(TextScreen& screen, ConsoleChannel& console, const std::string& boxStyle,
                     int top, const std::vector<std::string>& rows);

// A notice in the box: a blank row, `text` (37 columns) and a blank row,
// rows 11 to 13.
void DrawShadowedNotice(TextScreen& screen, ConsoleChannel& console, const std::string& boxStyle,
                        const std::string& text);

}  // namespace nixo
