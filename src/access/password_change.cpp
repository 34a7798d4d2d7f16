/*
 * Replaces the primary or the alternate password through a box on the screen. The gate comes
 * first, and only someone who opened it with the primary password gets further. The new password
 * is then typed twice into two separate entries, over and over until both agree, and its hash goes
 * to the desk to be stored. The outcome is told on the screen alone, as the caller gets nothing
 * back.
 */
#include "access/access.h"
#include "access/password_box_places.h"
#include "password/password_entry.h"
#include "password/password_hash.h"
#include "desk/desk.h"
#include "screen/ui.h"
#include "screen/fault_notice.h"
#include "screen/shadowed_box.h"
#include "fault/fault_lines.h"
#include "store/message_file.h"

namespace nixo {

namespace {

constexpr int kFieldRow = kPasswordBoxPlaces.field.row;
constexpr int kFieldColumn = kPasswordBoxPlaces.field.column;

// The entry and verification boxes: four rows of 37 columns from row 10,
// column 21, with the password field on row 12 and a shadow.
void DrawChangeBox(Ui& ui, const std::string& boxStyle, const std::string& title) {
  const std::string blank(kBoxWidth, ' ');
  DrawShadowedBox(ui.screen, ui.console, boxStyle, kPasswordBoxPlaces.changeBox.row,
                  {blank, title, PasswordRow(boxStyle), blank});
}

// Tells on row 25 why the change is not, or may not be, in force: the file
// by its name and the system's reason.
void ShowChangeNotStored(Ui& ui, const Desk& desk, const StoreOutcome& outcome) {
  // Called only for an outcome that is not stored. kMayBeStored is the undecided case; any other
  // is told as not changed. The outcome must carry a fault, which is dereferenced below.
  const std::string_view line = outcome.kind == StoreOutcome::kMayBeStored
                                    ? fault::kPasswordMayBeInForce.text
                                    : fault::kPasswordNotChanged.text;
  const Fault reason = FileAndReason(desk.dataFileName(), *outcome.fault);
  ShowFaultNotice(ui.Context(), std::string(line) + reason.Shown());
}

}  // namespace

void PasswordChange(Ui& ui, Desk& desk, PasswordTarget target) {
  const bool primary = target == PasswordTarget::kPrimary;
  PasswordResult result = PasswordResult::kInvalid;
  const GateVerdict verdict = AccessGate(
      ui, desk, result, primary ? "Change Primary Password" : "Change Alternate Password");
  if (verdict != GateVerdict::kGranted) return;

  const bool colour = desk.ColourDisplay();
  const std::string usePrimaryStyle = ChooseStyle(colour, style::kBrightYellow, "");
  const std::string entryStyle = ChooseStyle(colour, style::kBrightWhiteOnMagenta, style::kReverse);
  const std::string verifyStyle = ChooseStyle(colour, style::kBrightWhiteOnGreen, style::kReverse);
  const std::string failureStyle = ChooseStyle(colour, style::kBlackOnRed, style::kReverse);
  const std::string confirmStyle = ChooseStyle(colour, style::kBrightWhiteOnCyan, "");

  // `result` tells which password opened the gate. The alternate one gives no right to change
  // either password, so this holds whatever `target` is and comes before anything is typed.
  if (result == PasswordResult::kAlternate) {
    MoveCursor(ui.screen, kFieldRow, kFieldColumn, false);
    ui.console.Write(usePrimaryStyle + "Use Primary Password");
    ui.host.Pause(1);
    return;
  }

  // Each title is padded by hand to the 37 columns of the box, here 5 blanks, 28 characters and 4
  // blanks. A reworded title needs its blanks counted again.
  const std::string enterTitle =
      primary ? "     Please Enter The New Primary    " : "   Please Enter The New Alternate    ";
  const std::string verifyTitle =
      primary ? "    Please Verify The New Primary    " : "   Please Verify The New Alternate   ";
  DrawChangeBox(ui, entryStyle, enterTitle);

  // Both entries are wiped whole after each mismatch (the next pass types
  // them afresh) and when the change ends, also through an exception.
  PasswordEntry entry;
  PasswordEntry verification;
  for (int pass = 1;; ++pass) {
    // The first pass finds its box drawn already; a later one shows the failure for a moment, then
    // puts the entry box back.
    if (pass > 1) {
      MoveCursor(ui.screen, kPasswordBoxPlaces.verifyFailure.row,
                 kPasswordBoxPlaces.verifyFailure.column, false);
      ui.console.Write(failureStyle + "     Verification  Failure     ");
      MoveCursor(ui.screen, kPasswordBoxPlaces.tryAgain.row, kPasswordBoxPlaces.tryAgain.column,
                 false);
      ui.console.Write("           Try Again.          ");
      ui.host.Pause(1);
      DrawChangeBox(ui, entryStyle, enterTitle);
    }
    // PasswordInput types wherever the screen's cursor stands, so the cursor goes to the field
    // before each call.
    MoveCursor(ui.screen, kFieldRow, kFieldColumn);
    PasswordInput(ui, entry);
    // Drawing the box afresh also clears the marks the first entry left in the field.
    DrawChangeBox(ui, verifyStyle, verifyTitle);
    MoveCursor(ui.screen, kFieldRow, kFieldColumn, true, CursorShape::kFull);
    PasswordInput(ui, verification);
    // Two empty entries match as well and end the loop.
    if (entry == verification) break;
    entry.Wipe();
    verification.Wipe();
  }

  const StoreOutcome outcome = desk.ChangePassword(target, HashPassword(entry.View()));
  if (!outcome.stored()) {
    ShowChangeNotStored(ui, desk, outcome);
    return;
  }

  const std::string blank(kBoxWidth, ' ');
  MoveCursor(ui.screen, kPasswordBoxPlaces.changeBox.row, kPasswordBoxPlaces.changeBox.column,
             false);
  // Four rows again, from the same row, so that nothing of the verification box stays visible.
  DrawShadowedBox(ui.screen, ui.console, confirmStyle, kPasswordBoxPlaces.changeBox.row,
                  {blank, "      Password has been changed.     ", blank, blank});
  ui.host.Pause(1);
}

}  // namespace nixo
