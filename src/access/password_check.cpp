#include "access/access.h"
#include "access/password_box_places.h"
#include "password/password_entry.h"
#include "password/password_hash.h"
#include "desk/desk.h"
#include "screen/ui.h"
#include "text/cp437.h"
#include "screen/shadowed_box.h"

namespace nixo {

namespace {

constexpr int kFieldRow = kPasswordBoxPlaces.field.row;
constexpr int kFieldColumn = kPasswordBoxPlaces.field.column;

// True for a zero-length string as well as for blanks, so trimmed and padded fields count alike.
bool IsEmptyField(const std::string& field) {
  return field.find_first_not_of(' ') == std::string::npos;
}

}  // namespace

std::string PasswordRow(const std::string& boxStyle) {
  return "   Password:" + style::kReverse + "▒"_cp + std::string(kPasswordFieldWidth, ' ') + style::kPlain + "▒"_cp +
         boxStyle + "   ";
}

PasswordResult AskForPassword(Ui& ui, Desk& desk) {
  const std::string boxStyle =
      ChooseStyle(desk.ColourDisplay(), style::kBrightWhiteOnCyan, style::kReverse);
  const ScreenPlace& cue = kPasswordBoxPlaces.selectionCue;
  ui.WriteAt(cue.row, cue.column, style::kPlain + std::string(cue.width, ' '));

  const std::string blank(kBoxWidth, ' ');
  DrawShadowedBox(ui.screen, ui.console, boxStyle, kPasswordBoxPlaces.checkBox.row,
                  {blank, PasswordRow(boxStyle), blank});

  MoveCursor(ui.screen, kFieldRow, kFieldColumn, true, CursorShape::kFull);
  PasswordEntry entry;
  PasswordInput(ui, entry);
  MoveCursor(ui.screen, kFieldRow, kFieldColumn, false);

  // Checked against the passwords in force now: one changed at another
  // terminal while the box was open counts.
  desk.TakeHeaderInForce();
  // The primary password first: one password set as both counts as primary.
  // An empty alternate password is no password at all: with a primary set,
  // Enter alone must not open the reading screens.
  const std::string alternate = desk.header().AlternatePassword();
  if (PasswordMatches(entry.View(), desk.header().PrimaryPassword())) return PasswordResult::kPrimary;
  if (!IsEmptyField(alternate) && PasswordMatches(entry.View(), alternate)) {
    return PasswordResult::kAlternate;
  }
  return PasswordResult::kInvalid;
}

void ShowInvalidPassword(Ui& ui, Desk& desk) {
  const std::string messageStyle = ChooseStyle(desk.ColourDisplay(), style::kBrightWhiteOnRed, "");
  MoveCursor(ui.screen, kFieldRow, kFieldColumn, false);
  ui.console.Write(messageStyle + " Invalid Password!  ");
  ui.host.Pause(1);
}

PasswordResult PasswordCheck(Ui& ui, Desk& desk) {
  const PasswordResult result = AskForPassword(ui, desk);
  if (result == PasswordResult::kInvalid) ShowInvalidPassword(ui, desk);
  return result;
}

}  // namespace nixo
