// The message form: a visitor leaves seven items, accepts, modifies or
// cancels; each accepted message is appended to the data file as new.
#include <optional>
#include <string>

#include "messages/form_items.h"
#include "messages/message_view.h"
#include "messages/messages.h"
#include "messages/view_places.h"
#include "desk/desk.h"
#include "screen/ui.h"
#include "screen/console.h"
#include "screen/fault_notice.h"
#include "screen/field_editor.h"
#include "screen/styles.h"
#include "fault/fault_lines.h"
#include "store/message_file.h"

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

// A message as the visitor typed it, stamped with the moment its form was
// drawn.
struct FilledForm {
  DateSerial stamp = 0;
  Items items;
};

// Item n is always typed afresh: whatever it held before is dropped.
void EditItem(Ui& ui, ItemNumber n, Items& items) {
  const FormItem& f = kFormItems[n];
  items[n].clear();
  if (f.capitalizing) {
    CapitalizingFieldEditor(ui.Context(), "", f.row, f.column, f.length, items[n]);
  } else {
    FieldEditor(ui.Context(), FirstLetter::kAsTyped, f.row, f.column, f.length, items[n]);
  }
}

// Draws a fresh form, stamped, and takes the items in order. None when item
// 1 came back empty: the visitor is done.
std::optional<FilledForm> FillForm(Ui& ui, const FormStyles& st) {
  ui.LoadPicture(4);
  FilledForm form;
  // Each message carries the moment its own form was drawn, the moment rows
  // 6 and 7 show.
  form.stamp = ui.host.CurrentDateSerial();
  WriteStamp(ui, st.reverse, form.stamp);

  Items& items = form.items;
  EditItem(ui, 1, items);
  if (items[1].empty()) return std::nullopt;
  EditItem(ui, 2, items);
  EditItem(ui, 3, items);
  EditItem(ui, 4, items);
  if (!items[4].empty()) EditItem(ui, 5, items);
  if (!items[5].empty()) EditItem(ui, 6, items);
  EditItem(ui, 7, items);
  return form;
}

void ShowChoicePrompt(Ui& ui, const FormStyles& st) {
  MoveCursor(ui.screen, kFormPlaces.choicePrompt.row, kFormPlaces.choicePrompt.column, false);
  ui.console.Write(st.prompt + std::string(14, ' ') + st.reverse + " A " + st.prompt +
                     "ccept  " + st.reverse + " M " + st.prompt + "odify  or  " + st.reverse +
                     " C " + st.prompt + "ancel   " + st.keyCue + st.prompt +
                     std::string(12, ' '));
}

void ModifyItems(Ui& ui, const FormStyles& st, Items& items) {
  for (ItemNumber n : kItemNumbers) {
    ui.WriteAt(kFormItems[n].markerRow, kFormItems[n].markerColumn,
                 st.marker + "[" + std::to_string(n.number()) + "]");
  }
  for (;;) {
    MoveCursor(ui.screen, kFormPlaces.whichItem.row, kFormPlaces.whichItem.column, false);
    ui.console.Write(st.prompt + "       Which Item (0 to 7)    " + st.keyCue + st.prompt +
                       std::string(5, ' '));
    const Key key = ui.host.ReadKey();
    EchoKey(ui, kFormPlaces.whichItemEcho.row, kFormPlaces.whichItemEcho.column, key);
    if (key == '0' || key == Key::kEnter) return;
    const std::optional<ItemNumber> item =
        key.IsDigit() ? ItemNumber::Of(key.Char() - '0') : std::nullopt;
    if (item) {
      EditItem(ui, *item, items);
    } else {
      ui.host.Pause(1);
    }
  }
}

// Tells the visitor on row 25, for two seconds, why the message was not
// stored (the file and what went wrong with it), or that the file's header
// could not be put back after a failed add (the file by its name and the
// system's reason): whether the file counts the message is not known.
void ShowMessageNotStored(Ui& ui, const Desk& desk, const StoreOutcome& outcome) {
  const bool mayBeStored = outcome.kind == StoreOutcome::kMayBeStored;
  const std::string_view line = mayBeStored ? fault::kMessageMayBeStored.text : fault::kNotStored;
  const Fault reason =
      mayBeStored ? FileAndReason(desk.dataFileName(), *outcome.fault) : *outcome.fault;
  ShowFaultNotice(ui.Context(), std::string(line) + reason.Shown());
}

// Stores the message; false, with the reason told, when it was not.
bool AcceptMessage(Ui& ui, Desk& desk, DateSerial stamp, const Items& items) {
  const StoreOutcome outcome = desk.AcceptMessage(stamp, items);
  if (!outcome.stored()) ShowMessageNotStored(ui, desk, outcome);
  return outcome.stored();
}

}  // namespace

void TakeMessage(Ui& ui, Desk& desk) {
  const FormStyles st = BuildFormStyles(desk.ColourDisplay());
  for (;;) {
    std::optional<FilledForm> form = FillForm(ui, st);
    if (!form) return;
    for (bool accepted = false; !accepted;) {
      ShowChoicePrompt(ui, st);
      const Key key = ui.host.ReadKey().Upper();
      if (key == 'A') {
        accepted = AcceptMessage(ui, desk, form->stamp, form->items);
      } else if (key == 'M') {
        ModifyItems(ui, st, form->items);
      } else if (key == 'C') {
        return;
      } else {
        EchoKey(ui, kFormPlaces.choiceEcho.row, kFormPlaces.choiceEcho.column, key);
        ui.host.Pause(1);
      }
    }
  }
}

}  // namespace nixo
