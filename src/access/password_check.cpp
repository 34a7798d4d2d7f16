#include "access/access.h"
#include "access/password_entry.h"
#include "access/password_hash.h"
#include "desk/desk.h"
#include "dos/cp437.h"

namespace nixo {

namespace {

constexpr int kFieldRow = 12;
constexpr int kFieldColumn = 34;

bool IsEmptyField(const std::string& field) {
  return field.find_first_not_of(' ') == std::string::npos;
}

}  // namespace

void AskForPassword(Desk& desk, PasswordResult& result) {
  // Copies: a monochrome form given as "" would not outlive the statement.
  const bool colour = desk.ColourDisplay();
  const std::string boxStyle = ChooseStyle(colour, style::kBrightWhiteOnCyan, style::kReverse);
  const std::string fieldStyle = style::kReverse;
  const std::string normal = style::kPlain;

  desk.WriteAt(23, 24, normal + std::string(20, ' '));

  desk.WriteAt(11, 21, boxStyle + std::string(37, ' '));
  desk.WriteAt(12, 21,
               boxStyle + "   Password:" + fieldStyle + "▒"_cp + std::string(20, ' ') + normal +
                   "▒"_cp + boxStyle + "   " + normal + "  ");
  desk.WriteAt(13, 21, boxStyle + std::string(37, ' ') + normal + "  ");
  desk.WriteAt(14, 23, normal + std::string(35, ' ') + "  ");

  MoveCursor(desk.screen, kFieldRow, kFieldColumn, true, CursorShape::kFull);
  PasswordEntry entry;
  PasswordInput(desk, entry);
  MoveCursor(desk.screen, kFieldRow, kFieldColumn, false);

  // The primary password first: one password set as both counts as primary.
  // An empty alternate password is no password at all: with a primary set,
  // Enter alone must not open the reading screens.
  const std::string alternate = desk.header.AlternatePassword();
  if (PasswordMatches(entry.View(), desk.header.PrimaryPassword())) {
    result = PasswordPrimary;
  } else if (!IsEmptyField(alternate) && PasswordMatches(entry.View(), alternate)) {
    result = PasswordAlternate;
  } else {
    result = PasswordInvalid;
  }
}

void ShowInvalidPassword(Desk& desk) {
  const std::string messageStyle = ChooseStyle(desk.ColourDisplay(), style::kBrightWhiteOnRed, "");
  MoveCursor(desk.screen, kFieldRow, kFieldColumn, false);
  desk.console.Write(messageStyle + " Invalid Password!  ");
  desk.host.Pause(1);
}

void PasswordCheck(Desk& desk, PasswordResult& result) {
  AskForPassword(desk, result);
  if (result == PasswordInvalid) ShowInvalidPassword(desk);
}

}  // namespace nixo
