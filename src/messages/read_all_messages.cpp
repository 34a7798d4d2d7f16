// Reading all messages: the owner goes through the messages from the oldest
// on, keeps or deletes each, and on quitting the deleted ones are removed and
// the access is recorded.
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

void WriteStatusLabel(Desk& desk, const ViewStyles& st) {
  MoveCursor(desk.screen, kReadingPlaces.status.row, kReadingPlaces.status.column);
  switch (desk.message().Status()) {
    case kStatusNew:
      desk.console.Write(st.newMark + "  NEW  ");
      break;
    case kStatusRead:
      desk.console.Write(st.reverse + " READ  ");
      break;
    case kStatusDeleted:
      desk.console.Write(st.normal + "DELETED");
      break;
    default:
      // A code this system never writes: no label of its own.
      desk.console.Write(st.reverse + "       ");
      break;
  }
  desk.console.Write(st.reverse);
}

void ShowMessage(Desk& desk, const ViewStyles& st, int r) {
  desk.ReadMessage(r);
  desk.LoadPicture(3);
  WriteStamp(desk, st.reverse, desk.message().Stamp());
  desk.console.Write(st.reverse);
  for (ItemNumber n : kItemsBeforeUrgent) WriteShownItem(desk, n);
  desk.console.Write(st.reverse);
  WriteShownItem(desk, 7);
  WriteCounterLine(desk, st, r - 1, desk.header().LastRecord() - 1);
  WriteStatusLabel(desk, st);
  // Shown once is read: the label keeps saying new until it is shown again.
  if (desk.message().Status() == kStatusNew) desk.MarkMessage(r, kStatusRead);
}

void RestoreKeyBar(Desk& desk, const ViewStyles& st) {
  MoveCursor(desk.screen, kMessageViewPlaces.keyBar.row, kMessageViewPlaces.keyBar.column);
  desk.console.Write(st.keyBar + std::string(5, ' ') + st.reverse + " P " + st.keyBar +
                     "revious   " + st.reverse + " N " + st.keyBar + "ext   " + st.reverse +
                     " D " + st.keyBar + "elete   " + st.reverse + " R " + st.keyBar +
                     "etain   " + st.reverse + " Q " + st.keyBar + "uit    " + st.keyCue +
                     st.keyBar + std::string(6, ' ') + st.normal);
}

void ShowNotice(Desk& desk, const ViewStyles& st, const std::string& text) {
  ShowShortNotice(desk, st, text);
  RestoreKeyBar(desk, st);
}

void ReportEmptyFile(Desk& desk, const ViewStyles& st) {
  DrawShadowedNotice(desk.screen, desk.console, st.notice,
                     "    Data Base Contains No Messages   ");
  desk.RecordEmptyAccess();
  desk.host.Pause(2);
}

}  // namespace

void ReadAllMessages(Desk& desk) {
  const ViewStyles st = BuildViewStyles(desk.ColourDisplay());
  if (desk.header().LastRecord() == 1) {
    ReportEmptyFile(desk, st);
    return;
  }
  int r = 2;
  ShowMessage(desk, st, r);
  for (;;) {
    WriteCounterLine(desk, st, r - 1, desk.header().LastRecord() - 1);
    MoveCursor(desk.screen, kReadingPlaces.keyWait.row, kReadingPlaces.keyWait.column, false);
    const Key key = desk.host.ReadKey().Upper();
    if (key == 'P') {
      if (r > 2) {
        ShowMessage(desk, st, --r);
      } else {
        ShowNotice(desk, st, "Top of File.");
      }
    } else if (key == 'N' || key == Key::kEnter) {
      if (r < desk.header().LastRecord()) {
        ShowMessage(desk, st, ++r);
      } else {
        ShowNotice(desk, st, "End of File.");
      }
    } else if (key == 'D' || key == 'R') {
      desk.MarkMessage(r, key == 'D' ? kStatusDeleted : kStatusRead);
      ShowMessage(desk, st, r);
    } else if (key == 'Q') {
      desk.FinishReading();
      return;
    } else {
      EchoOtherKey(desk, st, kReadingPlaces.cue.column, key);
    }
  }
}

}  // namespace nixo
