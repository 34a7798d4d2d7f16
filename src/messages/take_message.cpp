// The message form: a visitor leaves seven items, accepts, modifies or
// cancels; each accepted message is appended to the data file as new.
#include <array>
#include <string>

#include "messages/form_items.h"
#include "messages/message_view.h"
#include "messages/messages.h"
#include "desk/desk.h"
#include "outward/on_message.h"
#include "screen/console.h"
#include "screen/fault_notice.h"
#include "screen/field_editor.h"
#include "screen/styles.h"
#include "store/fault_lines.h"
#include "store/text_scrambler.h"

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

using Items = std::array<std::string, 8>;  // 1 to 7 used

// Item n is always typed afresh: whatever it held before is dropped.
void EditItem(Desk& desk, int n, Items& items) {
  const FormItem& f = kFormItems[n];
  items[n].clear();
  if (f.capitalizing) {
    CapitalizingFieldEditor(desk.Context(), "", f.row, f.column, f.length, items[n]);
  } else {
    FieldEditor(desk.Context(), FirstLetter::kAsTyped, f.row, f.column, f.length, items[n]);
  }
}

// Draws a fresh form and takes the items in order. False when item 1 came
// back empty: the visitor is done.
bool FillForm(Desk& desk, const FormStyles& st, Items& items) {
  desk.LoadPicture(4);
  for (std::string& item : items) item.clear();
  // Each message carries the moment its own form was drawn, the moment rows
  // 6 and 7 show.
  const DateSerial now = desk.host.CurrentDateSerial();
  desk.message.SetStamp(now);
  desk.message.SetStatus(kStatusNew);
  WriteStamp(desk, st.reverse, now);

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
  MoveCursor(desk.screen, 25, 9, false);
  desk.console.Write(st.prompt + std::string(14, ' ') + st.reverse + " A " + st.prompt +
                     "ccept  " + st.reverse + " M " + st.prompt + "odify  or  " + st.reverse +
                     " C " + st.prompt + "ancel   " + st.keyCue + st.prompt +
                     std::string(12, ' '));
}

void ModifyItems(Desk& desk, const FormStyles& st, Items& items) {
  for (int n = 1; n <= 7; ++n) {
    desk.WriteAt(kFormItems[n].markerRow, kFormItems[n].markerColumn,
                 st.marker + "[" + std::to_string(n) + "]");
  }
  for (;;) {
    MoveCursor(desk.screen, 25, 23, false);
    desk.console.Write(st.prompt + "       Which Item (0 to 7)    " + st.keyCue + st.prompt +
                       std::string(5, ' '));
    const Key key = desk.host.ReadKey();
    EchoKey(desk, 25, 54, key);
    if (key == '0' || key == Key::kEnter) return;
    if (key.IsDigit() && key.Char() <= '7') {
      EditItem(desk, key.Char() - '0', items);
    } else {
      desk.host.Pause(1);
    }
  }
}

// Tells the visitor on row 25 why the message was not stored, for two
// seconds: the file and what went wrong with it.
void ShowStoreFailure(Desk& desk, const std::string& reason) {
  ShowFaultNotice(desk.Context(), desk.DataDir, std::string(fault::kNotStored) + reason);
}

// Tells the visitor on row 25 that the file's header could not be put back
// after a failed add: whether the file counts the message is not known.
void ShowMessageMayBeStored(Desk& desk, const StoreError& e) {
  ShowFaultNotice(desk.Context(), desk.DataDir,
                  std::string(fault::kMessageMayBeStored.text) + FileAndReason(desk.file, e));
}

// Stores the message as the next record. False, with the file and the header
// as they were, when it cannot be stored. When the file's header could not
// be put back, the header is taken from the file, so that the main screen
// counts what the file counts.
bool AcceptMessage(Desk& desk, const Items& items) {
  for (int n = 1; n <= 7; ++n) {
    desk.message.SetItem(n, TextScrambler::Scramble(TrimRight(items[n])));
  }
  try {
    desk.file.AddMessage(desk.header, desk.message);
  } catch (const UnrestoredHeader& e) {
    try {
      desk.file.ReadHeader(desk.header);
    } catch (const StoreError&) {
    }
    ShowMessageMayBeStored(desk, e);
    return false;
  } catch (const StoreError& e) {
    ShowStoreFailure(desk, e.what());
    return false;
  }
  ++desk.NewMessageCount;
  // Stored and synced: now the owner's own program may hear of it.
  TellOwner(MessageEvent(desk.DataDir, desk.header, desk.message, desk.NewMessageCount));
  return true;
}

}  // namespace

void TakeMessage(Desk& desk) {
  const FormStyles st = BuildFormStyles(desk.ColourDisplay());
  Items items;
  for (;;) {
    if (!FillForm(desk, st, items)) return;
    for (bool accepted = false; !accepted;) {
      ShowChoicePrompt(desk, st);
      const Key key = desk.host.ReadKey().Upper();
      if (key == 'A') {
        accepted = AcceptMessage(desk, items);
      } else if (key == 'M') {
        ModifyItems(desk, st, items);
      } else if (key == 'C') {
        return;
      } else {
        EchoKey(desk, 25, 59, key);
        desk.host.Pause(1);
      }
    }
  }
}

}  // namespace nixo
