#include "access/access.h"
#include "access/auth_log.h"
#include "access/password_entry.h"
#include "access/password_hash.h"
#include "desk/desk.h"
#include "dos/cp437.h"
#include "screen/fault_notice.h"
#include "screen/shadowed_box.h"
#include "store/fault_lines.h"

namespace nixo {

namespace {

constexpr int kFieldRow = 12;
constexpr int kFieldColumn = 34;

// The entry and verification boxes: four rows of 37 columns from row 10,
// column 21, with the password field on row 12 and a shadow.
void DrawChangeBox(Desk& desk, const std::string& boxStyle, const std::string& title) {
  const std::string blank(kBoxWidth, ' ');
  DrawShadowedBox(desk.screen, desk.console, boxStyle, 10,
                  {blank, title, PasswordRow(boxStyle), blank});
}

// Stores `changed` as the header. False, with the reason told on row 25,
// when the file did not take it: the old header is back in the file, or,
// where that could not be done either, the header is what the file now
// holds, which may be the new password.
bool StoreChange(Desk& desk, const HeaderRecord& changed, bool primary) {
  try {
    desk.file.WriteHeader(changed);
    desk.header = changed;
    return true;
  } catch (const UnrestoredHeader& e) {
    // The file's header wins where it can be read; where not, the new one
    // is taken as in force, as the line says.
    desk.header = changed;
    try {
      desk.file.ReadHeader(desk.header);
    } catch (const StoreError&) {
    }
    LogPasswordChangeUndecided(desk, primary);
    ShowFaultNotice(desk.Context(), desk.DataDir,
                    std::string(fault::kPasswordMayBeInForce.text) + FileAndReason(desk.file, e));
  } catch (const StoreError& e) {
    ShowFaultNotice(desk.Context(), desk.DataDir,
                    std::string(fault::kPasswordNotChanged.text) + FileAndReason(desk.file, e));
  }
  return false;
}

}  // namespace

void PasswordChange(Desk& desk, PasswordTarget target) {
  const bool primary = target == PasswordTarget::kPrimary;
  PasswordResult result = PasswordInvalid;
  const GateVerdict verdict = AccessGate(
      desk, result, primary ? "Change Primary Password" : "Change Alternate Password");
  if (verdict != GateVerdict::Granted) return;

  const bool colour = desk.ColourDisplay();
  const std::string usePrimaryStyle = ChooseStyle(colour, style::kBrightYellow, "");
  const std::string entryStyle = ChooseStyle(colour, style::kBrightWhiteOnMagenta, style::kReverse);
  const std::string verifyStyle = ChooseStyle(colour, style::kBrightWhiteOnGreen, style::kReverse);
  const std::string failureStyle = ChooseStyle(colour, style::kBlackOnRed, style::kReverse);
  const std::string confirmStyle = ChooseStyle(colour, style::kBrightWhiteOnCyan, "");

  if (result == PasswordAlternate) {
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
      MoveCursor(desk.screen, 11, 24, false);
      desk.console.Write(failureStyle + "     Verification  Failure     ");
      MoveCursor(desk.screen, 12, 24, false);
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

  const std::string field = HashPassword(entry.View());
  const bool empty = field.find_first_not_of(' ') == std::string::npos;
  HeaderRecord changed = desk.header;
  if (primary) {
    changed.SetPrimaryPassword(field);
  } else {
    changed.SetAlternatePassword(field);
  }
  changed.SetAccessFailed(false);
  if (!StoreChange(desk, changed, primary)) return;
  LogPasswordChanged(desk, primary, empty);

  const std::string blank(kBoxWidth, ' ');
  MoveCursor(desk.screen, 10, 21, false);
  DrawShadowedBox(desk.screen, desk.console, confirmStyle, 10,
                  {blank, "      Password has been changed.     ", blank, blank});
  desk.host.Pause(1);
}

}  // namespace nixo
