// The message form: a visitor leaves seven items, accepts, modifies or
// cancels; each accepted message is appended to the data file as new.
#include <optional>
#include <string>

#include "messages/form_items.h"
#include "messages/message_view.h"
#include "messages/messages.h"
#include "messages/view_places.h"
#include "desk/desk.h"
#include "screen/console.h"
#include "screen/fault_notice.h"
#include "screen/field_editor.h"
#include "screen/styles.h"
#include "store/fault_lines.h"

namespace nixo {

namespace {

using namespace message_view;

struct FormStyles {
  std::string reverse, prompt, marker, keyCue;
};

FormStyles BuildFormStyles(bool colourDisplay) {
  FormStyles st;
  st.reverse = style::kReverse;
  st.prompt = ChooseStyle(colourDisplay, style::kBrightWhiteOnCyan, style::kBold);
  st.marker = ChooseStyle(colourDisplay, style::kBrightWhiteOnBlue, style::kBold);
  st.keyCue = style::kKeyCue;
  return st;
}

using Items = MessageItems;

// Item n is always typed afresh: whatever it held before is dropped.
void EditItem(Desk& desk, ItemNumber n, Items& items) {
  const FormItem& f = kFormItems[n];
  items[n].clear();
  if (f.capitalizing) {
    CapitalizingFieldEditor(desk.Context(), "", f.row, f.column, f.length, items[n]);
  } else {
    FieldEditor(desk.Context(), FirstLetter::kAsTyped, f.row, f.column, f.length, items[n]);
  }
}

// Draws a fresh form, stamped `stamp`, and takes the items in order. False
// when item 1 came back empty: the visitor is done.
bool FillForm(Desk& desk, const FormStyles& st, DateSerial& stamp, Items& items) {
  desk.LoadPicture(4);
  for (std::string& item : items) item.clear();
  // Each message carries the moment its own form was drawn, the moment rows
  // 6 and 7 show.
  stamp = desk.host.CurrentDateSerial();
  WriteStamp(desk, st.reverse, stamp);

  EditItem(desk, 1, items);
  if (items[1].empty()) return false;
  EditItem(desk, 2, items);
  EditItem(desk, 3, items);
  EditItem(desk, 4, items);
  if (!items[4].empty()) EditItem(desk, 5, items);
  if (!items[5].empty()) EditItem(desk, 6, items);
  EditItem(desk, 7, items);
  return true;
}

void ShowChoicePrompt(Desk& desk, const FormStyles& st) {
  MoveCursor(desk.screen, kFormPlaces.choicePrompt.row, kFormPlaces.choicePrompt.column, false);
  desk.console.Write(st.prompt + std::string(14, ' ') + st.reverse + " A " + st.prompt +
                     "ccept  " + st.reverse + " M " + st.prompt + "odify  or  " + st.reverse +
                     " C " + st.prompt + "ancel   " + st.keyCue + st.prompt +
                     std::string(12, ' '));
}

void ModifyItems(Desk& desk, const FormStyles& st, Items& items) {
  for (ItemNumber n : kItemNumbers) {
    desk.WriteAt(kFormItems[n].markerRow, kFormItems[n].markerColumn,
                 st.marker + "[" + std::to_string(n.number()) + "]");
  }
  for (;;) {
    MoveCursor(desk.screen, kFormPlaces.whichItem.row, kFormPlaces.whichItem.column, false);
    desk.console.Write(st.prompt + "       Which Item (0 to 7)    " + st.keyCue + st.prompt +
                       std::string(5, ' '));
    const Key key = desk.host.ReadKey();
    EchoKey(desk, kFormPlaces.whichItemEcho.row, kFormPlaces.whichItemEcho.column, key);
    if (key == '0' || key == Key::kEnter) return;
    const std::optional<ItemNumber> item =
        key.IsDigit() ? ItemNumber::Of(key.Char() - '0') : std::nullopt;
    if (item) {
      EditItem(desk, *item, items);
    } else {
      desk.host.Pause(1);
    }
  }
}

// Tells the visitor on row 25, for two seconds, why the message was not
// stored (the file and what went wrong with it), or that the file's header
// could not be put back after a failed add: whether the file counts the
// message is not known.
void ShowMessageNotStored(Desk& desk, const StoreOutcome& outcome) {
  const std::string_view line = outcome.kind == StoreOutcome::kMayBeStored
                                    ? fault::kMessageMayBeStored.text
                                    : fault::kNotStored;
  ShowFaultNotice(desk.Context(), std::string(line) + outcome.fault->Shown());
}

// Stores the message; false, with the reason told, when it was not.
bool AcceptMessage(Desk& desk, DateSerial stamp, const Items& items) {
  const StoreOutcome outcome = desk.AcceptMessage(stamp, items);
  if (!outcome.stored()) ShowMessageNotStored(desk, outcome);
  return outcome.stored();
}

}  // namespace

void TakeMessage(Desk& desk) {
  const FormStyles st = BuildFormStyles(desk.ColourDisplay());
  Items items;
  DateSerial stamp = 0;
  for (;;) {
    if (!FillForm(desk, st, stamp, items)) return;
    for (bool accepted = false; !accepted;) {
      ShowChoicePrompt(desk, st);
      const Key key = desk.host.ReadKey().Upper();
      if (key == 'A') {
        accepted = AcceptMessage(desk, stamp, items);
      } else if (key == 'M') {
        ModifyItems(desk, st, items);
      } else if (key == 'C') {
        return;
      } else {
        EchoKey(desk, kFormPlaces.choiceEcho.row, kFormPlaces.choiceEcho.column, key);
        desk.host.Pause(1);
      }
    }
  }
}

}  // namespace nixo
