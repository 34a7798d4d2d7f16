// Reviewing new messages: the holder of the alternate password looks at the
// messages still new, one at a time, and changes nothing.
#include <string>

#include "messages/message_view.h"
#include "messages/messages.h"
#include "messages/view_places.h"
#include "desk/desk.h"
#include "screen/console.h"
#include "screen/shadowed_box.h"

namespace nixo {

namespace {

using namespace message_view;

// The picture stays loaded: each message is written over the one before.
void ShowNewMessage(Desk& desk, const ViewStyles& st, int r, int k) {
  desk.ReadMessage(r);
  WriteStamp(desk, st.reverse, desk.message().Stamp());
  desk.console.Write(st.reverse);
  for (ItemNumber n : kItemsBeforeUrgent) WriteShownItem(desk, n);
  WriteCounterLine(desk, st, k, desk.newMessageCount());
  desk.console.Write(st.reverse);
  WriteShownItem(desk, 7);
}

void RestoreKeyBar(Desk& desk, const ViewStyles& st) {
  MoveCursor(desk.screen, kMessageViewPlaces.keyBar.row, kMessageViewPlaces.keyBar.column);
  desk.console.Write(st.keyBar + std::string(11, ' ') + st.reverse + " P " + st.keyBar +
                     "revious      " + st.reverse + " N " + st.keyBar + "ext      " +
                     st.reverse + " Q " + st.keyBar + "uit        " + st.keyCue + st.keyBar +
                     std::string(12, ' ') + st.normal);
}

void ShowNotice(Desk& desk, const ViewStyles& st, const std::string& text) {
  ShowShortNotice(desk, st, text);
  RestoreKeyBar(desk, st);
}

// The notice for a single new message, from column 1 of row 25.
void ShowLongNotice(Desk& desk, const ViewStyles& st, const std::string& text) {
  MoveCursor(desk.screen, kMessageViewPlaces.longNotice.row, kMessageViewPlaces.longNotice.column);
  desk.console.Write(st.reverse + std::string(6, ' ') + st.notice + std::string(25, ' ') + text +
                     std::string(26, ' '));
  desk.host.Pause(1);
  RestoreKeyBar(desk, st);
}

}  // namespace

void ReviewNewMessages(Desk& desk) {
  const ViewStyles st = BuildViewStyles(desk.ColourDisplay());
  const int count = desk.newMessageCount();
  if (count == 0) {
    DrawShadowedNotice(desk.screen, desk.console, st.notice,
                       "           No New Messages.          ");
    desk.host.Pause(2);
    return;
  }
  desk.LoadPicture(2);
  const int last = desk.header().LastRecord();
  const int first = last - count + 1;
  int r = first;
  int k = 1;
  ShowNewMessage(desk, st, r, k);
  for (;;) {
    MoveCursor(desk.screen, kReviewPlaces.keyWait.row, kReviewPlaces.keyWait.column, false);
    const Key key = desk.host.ReadKey().Upper();
    if (key == 'P') {
      if (count == 1) {
        ShowLongNotice(desk, st, "No More Messages.");
      } else if (r > first) {
        ShowNewMessage(desk, st, --r, --k);
      } else {
        ShowNotice(desk, st, "Top of File.");
      }
    } else if (key == 'N' || key == Key::kEnter) {
      if (count == 1) {
        ShowLongNotice(desk, st, "No More Messages");
      } else if (r < last) {
        ShowNewMessage(desk, st, ++r, ++k);
      } else {
        ShowNotice(desk, st, "End of File.");
      }
    } else if (key == 'Q') {
      return;
    } else {
      EchoOtherKey(desk, st, kReviewPlaces.cue.column, key);
    }
  }
}

}  // namespace nixo
