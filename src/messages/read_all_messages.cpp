// Reading all messages: the owner goes through the messages from the oldest
// on, keeps or deletes each, and on quitting the deleted ones are removed and
// the access is recorded.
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

// Each label is seven characters wide, so that a new one covers the old one entirely. Reverse is
// put back in force at the end, whichever label was written.
void WriteStatusLabel(Ui& ui, Desk& desk, const ViewStyles& st) {
  MoveCursor(ui.screen, kReadingPlaces.status.row, kReadingPlaces.status.column);
  switch (desk.message().Status()) {
    case kStatusNew:
      ui.console.Write(st.newMark + "  NEW  ");
      break;
    case kStatusRead:
      ui.console.Write(st.reverse + " READ  ");
      break;
    case kStatusDeleted:
      ui.console.Write(st.normal + "DELETED");
      break;
    default:
      // A code this system never writes: no label of its own.
      ui.console.Write(st.reverse + "       ");
      break;
  }
  ui.console.Write(st.reverse);
}

// Nothing, or the fault that kept message r from being shown or marked read.
std::optional<Fault> ShowMessage(Ui& ui, Desk& desk, const ViewStyles& st, int r) {
  // Read before anything is drawn: on a failure the screen still shows what it showed before. The
  // steps below take the message from the desk's copy, not from r.
  const ReadOutcome read = desk.ReadMessage(r);
  if (!read.read()) return read.fault;
  ui.LoadPicture(3);
  WriteStamp(ui, st.reverse, desk.message().Stamp());
  ui.console.Write(st.reverse);
  for (ItemNumber n : kItemsBeforeUrgent) WriteShownItem(ui, desk, n);
  ui.console.Write(st.reverse);
  WriteShownItem(ui, desk, 7);
  // Record 1 is the header, so record r is message r - 1: with LastRecord at 6, record 2 shows as
  // 1 of 5.
  WriteCounterLine(ui, st, r - 1, desk.header().LastRecord() - 1);
  WriteStatusLabel(ui, desk, st);
  // Shown once is read: the label keeps saying new until it is shown again.
  if (desk.message().Status() != kStatusNew) return std::nullopt;
  // Only a new message is marked, so looking at a deleted one does not bring it back. A failure
  // here is returned although the message is already on the screen.
  return desk.MarkMessage(r, kStatusRead).fault;
}

void RestoreKeyBar(Ui& ui, const ViewStyles& st) {
  MoveCursor(ui.screen, kMessageViewPlaces.keyBar.row, kMessageViewPlaces.keyBar.column);
  // The words and blanks before the key cue take 59 columns. EchoOtherKey rewrites the cue at
  // kReadingPlaces.cue.column, so a change of length here has to go together with that place.
  ui.console.Write(st.keyBar + std::string(5, ' ') + st.reverse + " P " + st.keyBar +
                     "revious   " + st.reverse + " N " + st.keyBar + "ext   " + st.reverse +
                     " D " + st.keyBar + "elete   " + st.reverse + " R " + st.keyBar +
                     "etain   " + st.reverse + " Q " + st.keyBar + "uit    " + st.keyCue +
                     st.keyBar + std::string(6, ' ') + st.normal);
}

void ShowNotice(Ui& ui, const ViewStyles& st, const std::string& text) {
  ShowShortNotice(ui, st, text);
  RestoreKeyBar(ui, st);
}

std::optional<Fault> ReportEmptyFile(Ui& ui, Desk& desk, const ViewStyles& st) {
  DrawShadowedNotice(ui.screen, ui.console, st.notice,
                     "    Data Base Contains No Messages   ");
  // The access is recorded while the notice is already up; if that fails, the fault is returned at
  // once, without the pause.
  const StoreOutcome recorded = desk.RecordEmptyAccess();
  if (!recorded.stored()) return recorded.fault;
  ui.host.Pause(2);
  return std::nullopt;
}

}  // namespace

std::optional<Fault> ReadAllMessages(Ui& ui, Desk& desk) {
  const ViewStyles st = BuildViewStyles(desk.ColourDisplay());
  // A LastRecord of 1 means that the header is the only record, so there is no record 2 to start
  // from.
  if (desk.header().LastRecord() == 1) {
    return ReportEmptyFile(ui, desk, st);
  }
  int r = 2;
  if (std::optional<Fault> fault = ShowMessage(ui, desk, st, r)) return fault;
  for (;;) {
    // Made anew on each turn, so a notice or an unknown key leaves it empty and the loop goes on.
    std::optional<Fault> fault;
    WriteCounterLine(ui, st, r - 1, desk.header().LastRecord() - 1);
    MoveCursor(ui.screen, kReadingPlaces.keyWait.row, kReadingPlaces.keyWait.column, false);
    const Key key = ui.host.ReadKey().Upper();
    if (key == 'P') {
      if (r > 2) {
        // r stays between 2 and LastRecord, as it moves only after the test against that end. It
        // has moved even when the read fails, but then the loop is left.
        fault = ShowMessage(ui, desk, st, --r);
      } else {
        ShowNotice(ui, st, "Top of File.");
      }
    } else if (key == 'N' || key == Key::kEnter) {
      if (r < desk.header().LastRecord()) {
        fault = ShowMessage(ui, desk, st, ++r);
      } else {
        ShowNotice(ui, st, "End of File.");
      }
    } else if (key == 'D' || key == 'R') {
      // The mark goes to the file first, then the message is read and drawn again so that its
      // label follows. R on a deleted message marks it read, which takes the deletion back as long
      // as the owner has not quit.
      fault = desk.MarkMessage(r, key == 'D' ? kStatusDeleted : kStatusRead).fault;
      if (!fault) fault = ShowMessage(ui, desk, st, r);
    } else if (key == 'Q') {
      // The one way to FinishReading: a fault leaves the loop without it.
      return desk.FinishReading().fault;
    } else {
      EchoOtherKey(ui, st, kReadingPlaces.cue.column, key);
    }
    if (fault) return fault;
  }
}

}  // namespace nixo
