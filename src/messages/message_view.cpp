/*
 * Draws the pieces of the message screens, each by moving the cursor to a place from the tables
 * and then writing there. Styles are strings sent through the console channel, and the last one
 * sent stays in force for what follows. WriteGlyphs and WriteShownItem set no style themselves, so
 * their caller has to send one first. The notices and key echoes overwrite row 25 and hold it for
 * a pause.
 */
#include "messages/message_view.h"

#include "desk/desk.h"
#include "screen/ui.h"
#include "text/cp437.h"
#include "messages/form_items.h"
#include "messages/view_places.h"
#include "screen/console.h"
#include "screen/styles.h"
#include "store/text_scrambler.h"

namespace nixo::message_view {

ViewStyles BuildViewStyles(bool colourDisplay) {
  ViewStyles st;
  st.normal = style::kPlain;
  st.reverse = style::kReverse;
  st.keyCue = style::kKeyCue;
  st.newMark = ChooseStyle(colourDisplay, style::kBrightYellow, "");
  st.counterLabel = ChooseStyle(colourDisplay, style::kWhiteOnBlue, style::kBold);
  st.notice = ChooseStyle(colourDisplay, style::kBrightWhiteOnCyan, style::kReverse);
  st.keyBar = ChooseStyle(colourDisplay, style::kBrightWhiteOnCyan, style::kPlain);
  return st;
}

// 7 gives " 7 " and -7 gives "-7 ", the same width for both signs.
std::string NumberText(int number) {
  const std::string digits = std::to_string(number);
  return number < 0 ? digits + " " : " " + digits + " ";
}

void WriteGlyphs(Ui& ui, int row, int column, const std::string& text) {
  MoveCursor(ui.screen, row, column);
  ui.console.WriteGlyphs(text);
}

void EchoKey(Ui& ui, int row, int column, Key key) {
  MoveCursor(ui.screen, row, column);
  ui.console.Write(style::kReverse);
  // A key without a character of its own shows as its first byte, 0: a blank.
  WriteGlyphs(ui, row, column, std::string(1, key.IsNone() ? ' ' : key.Char()));
}

// The echo goes one column right of the cue's start, so the cue is rewritten from cueColumn
// itself, not from where the key stood.
void EchoOtherKey(Ui& ui, const ViewStyles& st, int cueColumn, Key key) {
  EchoKey(ui, kMessageViewPlaces.keyBar.row, cueColumn + 1, key);
  ui.host.Pause(1);
  MoveCursor(ui.screen, kMessageViewPlaces.keyBar.row, cueColumn);
  ui.console.Write(st.keyCue);
}

void WriteStamp(Ui& ui, const std::string& reverse, DateSerial stamp) {
  MoveCursor(ui.screen, kMessageViewPlaces.date.row, kMessageViewPlaces.date.column, false);
  ui.console.Write(reverse + FormatDateSerial(stamp, kPatternDate));
  MoveCursor(ui.screen, kMessageViewPlaces.time.row, kMessageViewPlaces.time.column);
  ui.console.Write(reverse + FormatDateSerial(stamp, kPatternTime));
}

void WriteShownItem(Ui& ui, Desk& desk, ItemNumber n) {
  const std::size_t width = static_cast<std::size_t>(MessageRecord::kItemWidth[n]);
  // Trailing blanks are trimmed before unscrambling, so they never pass through it; resize puts
  // blanks back up to the full width, which also wipes a longer text left there by the message
  // before.
  std::string text = TextScrambler::Unscramble(TrimRight(desk.message().Item(n)));
  text.resize(width, ' ');
  // One column right of the form's left mark, where the visitor typed it.
  WriteGlyphs(ui, kFormItems[n].row, kFormItems[n].column + 1, text);
}

// For 3 of 12 the line reads "Message #▒ 3 ▒of▒ 12 ▒". It ends in the normal style, so a caller
// that goes on in reverse must send that again.
void WriteCounterLine(Ui& ui, const ViewStyles& st, int number, int count) {
  const std::string bar = "▒"_cp;
  MoveCursor(ui.screen, kMessageViewPlaces.counter.row, kMessageViewPlaces.counter.column);
  ui.console.Write(st.counterLabel + "Message #" + st.reverse + bar + NumberText(number) +
                     st.normal + bar + st.counterLabel + "of" + st.normal + bar + st.reverse +
                     NumberText(count) + st.normal + bar);
}

void ShowShortNotice(Ui& ui, const ViewStyles& st, const std::string& text) {
  // 28 blanks on each side of a 12-character text such as "Top of File." make the 68 columns from
  // 7 to 74; a text of another length would miss that end.
  const std::string blanks(28, ' ');
  MoveCursor(ui.screen, kMessageViewPlaces.keyBar.row, kMessageViewPlaces.keyBar.column);
  ui.console.Write(st.notice + blanks + text + blanks);
  ui.host.Pause(1);
}

}  // namespace nixo::message_view
