// Reviewing new messages: the holder of the alternate password looks at the
// messages still new, one at a time, and changes nothing.
#include <optional>
#include <string>

#include "messages/message_view.h"
#include "messages/messages.h"
#include "messages/view_places.h"
#include "desk/desk.h"
#include "screen/ui.h"
#include "screen/console.h"
#include "screen/shadowed_box.h"

namespace nixo {

namespace {

using namespace message_view;

// The picture stays loaded: each message is written over the one before.
// Nothing, or the fault that kept message r from being read.
std::optional<Fault> ShowNewMessage(Ui& ui, Desk& desk, const ViewStyles& st, int r, int k) {
  // Unlike the reading screen's ShowMessage, this one loads no picture and marks nothing, so a
  // message stays new however often it is shown. The old items vanish because WriteShownItem pads
  // each to its full width.
  const ReadOutcome read = desk.ReadMessage(r);
  if (!read.read()) return read.fault;
  WriteStamp(ui, st.reverse, desk.message().Stamp());
  ui.console.Write(st.reverse);
  for (ItemNumber n : kItemsBeforeUrgent) WriteShownItem(ui, desk, n);
  WriteCounterLine(ui, st, k, desk.newMessageCount());
  // WriteCounterLine left the normal style in force; without this the urgency would not show in
  // reverse.
  ui.console.Write(st.reverse);
  WriteShownItem(ui, desk, 7);
  return std::nullopt;
}

void RestoreKeyBar(Ui& ui, const ViewStyles& st) {
  MoveCursor(ui.screen, kMessageViewPlaces.keyBar.row, kMessageViewPlaces.keyBar.column);
  // 53 columns come before the key cue, which EchoOtherKey rewrites at kReviewPlaces.cue.column;
  // the two have to agree.
  ui.console.Write(st.keyBar + std::string(11, ' ') + st.reverse + " P " + st.keyBar +
                     "revious      " + st.reverse + " N " + st.keyBar + "ext      " +
                     st.reverse + " Q " + st.keyBar + "uit        " + st.keyCue + st.keyBar +
                     std::string(12, ' ') + st.normal);
}

void ShowNotice(Ui& ui, const ViewStyles& st, const std::string& text) {
  ShowShortNotice(ui, st, text);
  RestoreKeyBar(ui, st);
}

// The notice for a single new message, from column 1 of row 25.
void ShowLongNotice(Ui& ui, const ViewStyles& st, const std::string& text) {
  MoveCursor(ui.screen, kMessageViewPlaces.longNotice.row, kMessageViewPlaces.longNotice.column);
  // The six reverse blanks cover columns 1 to 6, left of the key bar. RestoreKeyBar starts at
  // column 7, so it does not touch them again.
  ui.console.Write(st.reverse + std::string(6, ' ') + st.notice + std::string(25, ' ') + text +
                     std::string(26, ' '));
  ui.host.Pause(1);
  RestoreKeyBar(ui, st);
}

}  // namespace

std::optional<Fault> ReviewNewMessages(Ui& ui, Desk& desk) {
  const ViewStyles st = BuildViewStyles(desk.ColourDisplay());
  // The empty case returns before the picture is loaded and before any record number is worked out
  // from the count.
  const int count = desk.newMessageCount();
  if (count == 0) {
    DrawShadowedNotice(ui.screen, ui.console, st.notice,
                       "           No New Messages.          ");
    ui.host.Pause(2);
    return std::nullopt;
  }
  ui.LoadPicture(2);
  const int last = desk.header().LastRecord();
  // The new messages are taken to be the last ones in the file: with LastRecord 9 and a count of 3
  // they are records 7 to 9.
  const int first = last - count + 1;
  int r = first;
  // k is the message's place among the new ones, r - first + 1 throughout, so both must step
  // together.
  int k = 1;
  if (std::optional<Fault> fault = ShowNewMessage(ui, desk, st, r, k)) return fault;
  for (;;) {
    std::optional<Fault> fault;
    MoveCursor(ui.screen, kReviewPlaces.keyWait.row, kReviewPlaces.keyWait.column, false);
    const Key key = ui.host.ReadKey().Upper();
    if (key == 'P') {
      // With a single message there is nowhere to go either way, so this test comes before those
      // for the top and the end.
      if (count == 1) {
        ShowLongNotice(ui, st, "No More Messages.");
      } else if (r > first) {
        fault = ShowNewMessage(ui, desk, st, --r, --k);
      } else {
        ShowNotice(ui, st, "Top of File.");
      }
    } else if (key == 'N' || key == Key::kEnter) {
      if (count == 1) {
        ShowLongNotice(ui, st, "No More Messages");
      } else if (r < last) {
        fault = ShowNewMessage(ui, desk, st, ++r, ++k);
      } else {
        ShowNotice(ui, st, "End of File.");
      }
    } else if (key == 'Q') {
      // Nothing is written on leaving, so there is no fault to hand back.
      return std::nullopt;
    } else {
      EchoOtherKey(ui, st, kReviewPlaces.cue.column, key);
    }
    if (fault) return fault;
  }
}

}  // namespace nixo
