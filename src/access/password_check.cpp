#include "access/access.h"
#include "access/password_box_places.h"
#include "access/password_entry.h"
#include "access/password_hash.h"
#include "desk/desk.h"
#include "dos/cp437.h"
#include "screen/shadowed_box.h"

namespace nixo {

namespace {

constexpr int kFieldRow = kPasswordBoxPlaces.field.row;
constexpr int kFieldColumn = kPasswordBoxPlaces.field.column;

bool IsEmptyField(const std::string& field) {
  return field.find_first_not_of(' ') == std::string::npos;
}

}  // namespace

std::string PasswordRow(const std::string& boxStyle) {
  return "   Password:" + style::kReverse + "▒"_cp + std::string(kPasswordFieldWidth, ' ') + style::kPlain + "▒"_cp +
         boxStyle + "   ";
}

PasswordResult AskForPassword(Desk& desk) {
  const std::string boxStyle =
      ChooseStyle(desk.ColourDisplay(), style::kBrightWhiteOnCyan, style::kReverse);
  const ScreenPlace& cue = kPasswordBoxPlaces.selectionCue;
  desk.WriteAt(cue.row, cue.column, style::kPlain + std::string(cue.width, ' '));

  const std::string blank(kBoxWidth, ' ');
  DrawShadowedBox(desk.screen, desk.console, boxStyle, kPasswordBoxPlaces.checkBox.row,
                  {blank, PasswordRow(boxStyle), blank});

  MoveCursor(desk.screen, kFieldRow, kFieldColumn, true, CursorShape::kFull);
  PasswordEntry entry;
  PasswordInput(desk, entry);
  MoveCursor(desk.screen, kFieldRow, kFieldColumn, false);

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

void ShowInvalidPassword(Desk& desk) {
  const std::string messageStyle = ChooseStyle(desk.ColourDisplay(), style::kBrightWhiteOnRed, "");
  MoveCursor(desk.screen, kFieldRow, kFieldColumn, false);
  desk.console.Write(messageStyle + " Invalid Password!  ");
  desk.host.Pause(1);
}

PasswordResult PasswordCheck(Desk& desk) {
  const PasswordResult result = AskForPassword(desk);
  if (result == PasswordResult::kInvalid) ShowInvalidPassword(desk);
  return result;
}

}  // namespace nixo
