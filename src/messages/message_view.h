// Pieces the three message screens share: their styles, the stamp rows, the
// items as stored, the counter line, the row-25 notices and the box.
#pragma once

#include <array>
#include <string>

#include "datetime/date_serial.h"
#include "store/item_number.h"
#include "screen/key.h"

namespace nixo {

class Desk;
struct Ui;

namespace message_view {

// The styles of the reading screens, colour or monochrome form.
struct ViewStyles {
  std::string normal, reverse, keyCue, newMark, counterLabel, notice, keyBar;
};
ViewStyles BuildViewStyles(bool colourDisplay);

// A number as the screens show it: the sign place (a blank for a number that
// is not negative), the digits and a blank.
std::string NumberText(int number);

// Puts `text` into the cells from (row, column) on in the attribute the
// console channel is set to. Unlike a write through the channel it interprets
// no byte: whatever a record or a keystroke holds shows as its glyph.
void WriteGlyphs(Ui& ui, int row, int column, const std::string& text);

// Writes the key in reverse video at (row, column), as its glyph.
void EchoKey(Ui& ui, int row, int column, Key key);

// A key the screen does not take: shown in reverse video over the blinking
// block of the key cue written at (25, cueColumn), for a second (a key ends
// the pause early), then the key cue back in its place.
void EchoOtherKey(Ui& ui, const ViewStyles& st, int cueColumn, Key key);

// Rows 6 and 7: the date and the time of `stamp`, in reverse video.
void WriteStamp(Ui& ui, const std::string& reverse, DateSerial stamp);

// The sender and the message, items 1 to 6: the urgency, item 7, is written
// apart from them.
inline constexpr std::array<ItemNumber, 6> kItemsBeforeUrgent = {1, 2, 3, 4, 5, 6};

// Item n of the message copy, unscrambled, padded or cut to the field's
// width, written at its place in the attribute in force.
void WriteShownItem(Ui& ui, Desk& desk, ItemNumber n);

// "Message # n of count" at row 20, column 4.
void WriteCounterLine(Ui& ui, const ViewStyles& st, int number, int count);

// A notice over the key bar at row 25, column 7 (columns 7 to 74), held for a
// second. The caller restores its key bar.
void ShowShortNotice(Ui& ui, const ViewStyles& st, const std::string& text);

}  // namespace message_view
}  // namespace nixo
