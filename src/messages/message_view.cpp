#include "messages/message_view.h"

#include "desk/desk.h"
#include "dos/cp437.h"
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

std::string NumberText(int number) {
  const std::string digits = std::to_string(number);
  return number < 0 ? digits + " " : " " + digits + " ";
}

void WriteGlyphs(Desk& desk, int row, int column, const std::string& text) {
  MoveCursor(desk.screen, row, column);
  desk.console.WriteGlyphs(text);
}

void EchoKey(Desk& desk, int row, int column, Key key) {
  MoveCursor(desk.screen, row, column);
  desk.console.Write(style::kReverse);
  // A key without a character of its own shows as its first byte, 0: a blank.
  WriteGlyphs(desk, row, column, std::string(1, key.IsNone() ? ' ' : key.Char()));
}

void EchoOtherKey(Desk& desk, const ViewStyles& st, int cueColumn, Key key) {
  EchoKey(desk, kMessageViewPlaces.keyBar.row, cueColumn + 1, key);
  desk.host.Pause(1);
  MoveCursor(desk.screen, kMessageViewPlaces.keyBar.row, cueColumn);
  desk.console.Write(st.keyCue);
}

void WriteStamp(Desk& desk, const std::string& reverse, DateSerial stamp) {
  MoveCursor(desk.screen, kMessageViewPlaces.date.row, kMessageViewPlaces.date.column, false);
  desk.console.Write(reverse + FormatDateSerial(stamp, kPatternDate));
  MoveCursor(desk.screen, kMessageViewPlaces.time.row, kMessageViewPlaces.time.column);
  desk.console.Write(reverse + FormatDateSerial(stamp, kPatternTime));
}

void WriteShownItem(Desk& desk, ItemNumber n) {
  const std::size_t width = static_cast<std::size_t>(MessageRecord::kItemWidth[n]);
  std::string text = TextScrambler::Unscramble(TrimRight(desk.message().Item(n)));
  text.resize(width, ' ');
  // One column right of the form's left mark, where the visitor typed it.
  WriteGlyphs(desk, kFormItems[n].row, kFormItems[n].column + 1, text);
}

void WriteCounterLine(Desk& desk, const ViewStyles& st, int number, int count) {
  const std::string bar = "▒"_cp;
  MoveCursor(desk.screen, kMessageViewPlaces.counter.row, kMessageViewPlaces.counter.column);
  desk.console.Write(st.counterLabel + "Message #" + st.reverse + bar + NumberText(number) +
                     st.normal + bar + st.counterLabel + "of" + st.normal + bar + st.reverse +
                     NumberText(count) + st.normal + bar);
}

void ShowShortNotice(Desk& desk, const ViewStyles& st, const std::string& text) {
  const std::string blanks(28, ' ');
  MoveCursor(desk.screen, kMessageViewPlaces.keyBar.row, kMessageViewPlaces.keyBar.column);
  desk.console.Write(st.notice + blanks + text + blanks);
  desk.host.Pause(1);
}

}  // namespace nixo::message_view
