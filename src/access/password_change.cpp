#include "access/access.h"
#include "access/password_box_places.h"
#include "access/password_entry.h"
#include "access/password_hash.h"
#include "desk/desk.h"
#include "dos/cp437.h"
#include "screen/fault_notice.h"
#include "screen/shadowed_box.h"
#include "store/fault_lines.h"

namespace nixo {

namespace {

constexpr int kFieldRow = kPasswordBoxPlaces.field.row;
constexpr int kFieldColumn = kPasswordBoxPlaces.field.column;

// The entry and verification boxes: four rows of 37 columns from row 10,
// column 21, with the password field on row 12 and a shadow.
void DrawChangeBox(Desk& desk, const std::string& boxStyle, const std::string& title) {
  const std::string blank(kBoxWidth, ' ');
  DrawShadowedBox(desk.screen, desk.console, boxStyle, kPasswordBoxPlaces.changeBox.row,
                  {blank, title, PasswordRow(boxStyle), blank});
}

// Tells on row 25 why the change is not, or may not be, in force.
void ShowChangeNotStored(Desk& desk, const StoreOutcome& outcome) {
  const std::string_view line = outcome.kind == StoreOutcome::kMayBeStored
                                    ? fault::kPasswordMayBeInForce.text
                                    : fault::kPasswordNotChanged.text;
  ShowFaultNotice(desk.Context(), std::string(line) + outcome.fault->Shown());
}

}  // namespace

void PasswordChange(Desk& desk, PasswordTarget target) {
  const bool primary = target == PasswordTarget::kPrimary;
  PasswordResult result = PasswordResult::kInvalid;
  const GateVerdict verdict = AccessGate(
      desk, result, primary ? "Change Primary Password" : "Change Alternate Password");
  if (verdict != GateVerdict::kGranted) return;

  const bool colour = desk.ColourDisplay();
  const std::string usePrimaryStyle = ChooseStyle(colour, style::kBrightYellow, "");
  const std::string entryStyle = ChooseStyle(colour, style::kBrightWhiteOnMagenta, style::kReverse);
  const std::string verifyStyle = ChooseStyle(colour, style::kBrightWhiteOnGreen, style::kReverse);
  const std::string failureStyle = ChooseStyle(colour, style::kBlackOnRed, style::kReverse);
  const std::string confirmStyle = ChooseStyle(colour, style::kBrightWhiteOnCyan, "");

  if (result == PasswordResult::kAlternate) {
    MoveCursor(desk.screen, kFieldRow, kFieldColumn, false);
    desk.console.Write(usePrimaryStyle + "Use Primary Password");
    desk.host.Pause(1);
    return;
  }

  const std::string enterTitle =
      primary ? "     Please Enter The New Primary    " : "   Please Enter The New Alternate    ";
  const std::string verifyTitle =
      primary ? "    Please Verify The New Primary    " : "   Please Verify The New Alternate   ";
  DrawChangeBox(desk, entryStyle, enterTitle);

  // Both entries are wiped whole after each mismatch (the next pass types
  // them afresh) and when the change ends, also through an exception.
  PasswordEntry entry;
  PasswordEntry verification;
  for (int pass = 1;; ++pass) {
    if (pass > 1) {
      MoveCursor(desk.screen, kPasswordBoxPlaces.verifyFailure.row,
                 kPasswordBoxPlaces.verifyFailure.column, false);
      desk.console.Write(failureStyle + "     Verification  Failure     ");
      MoveCursor(desk.screen, kPasswordBoxPlaces.tryAgain.row, kPasswordBoxPlaces.tryAgain.column,
                 false);
      desk.console.Write("           Try Again.          ");
      desk.host.Pause(1);
      DrawChangeBox(desk, entryStyle, enterTitle);
    }
    MoveCursor(desk.screen, kFieldRow, kFieldColumn);
    PasswordInput(desk, entry);
    DrawChangeBox(desk, verifyStyle, verifyTitle);
    MoveCursor(desk.screen, kFieldRow, kFieldColumn, true, CursorShape::kFull);
    PasswordInput(desk, verification);
    if (entry == verification) break;
    entry.Wipe();
    verification.Wipe();
  }

  const StoreOutcome outcome = desk.ChangePassword(target, HashPassword(entry.View()));
  if (!outcome.stored()) {
    ShowChangeNotStored(desk, outcome);
    return;
  }

  const std::string blank(kBoxWidth, ' ');
  MoveCursor(desk.screen, kPasswordBoxPlaces.changeBox.row, kPasswordBoxPlaces.changeBox.column,
             false);
  DrawShadowedBox(desk.screen, desk.console, confirmStyle, kPasswordBoxPlaces.changeBox.row,
                  {blank, "      Password has been changed.     ", blank, blank});
  desk.host.Pause(1);
}

}  // namespace nixo
