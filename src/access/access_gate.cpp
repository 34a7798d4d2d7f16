#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "access/access.h"
#include "access/password_box_places.h"
#include "desk/desk.h"
#include "screen/ui.h"
#include "screen/fault_notice.h"
#include "screen/shadowed_box.h"
#include "fault/fault_lines.h"

namespace nixo {

namespace {

constexpr double kRoundingOffset = 0.5;
constexpr std::int32_t kLockoutBound = kLockoutMinutes + 1;

// Rounds to the nearest whole number, a tie to the even one (the default
// rounding mode), as a 32-bit integer. A value out of range (a damaged time)
// saturates instead of being undefined; not a number counts as long ago.
std::int32_t RoundToInt32(double value) {
  const double r = std::nearbyint(value);
  if (std::isnan(r) || r >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (r <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(r);
}

void ShowLockoutNotice(Ui& ui, const std::string& boxStyle) {
  DrawShadowedNotice(ui.screen, ui.console, boxStyle, "         Option not available.       ");
}

// A lockout that began at `began` holds while fewer than kLockoutBound whole
// minutes (the half minute added) have passed.
bool LockoutHolds(Ui& ui, DateSerial began) {
  const double minutes = ElapsedMinutes(ui.host.CurrentDateSerial(), began);
  return RoundToInt32(minutes + kRoundingOffset) < kLockoutBound;
}

// The file's lockout, or this run's own, which the file may not have taken.
bool LockedOut(Ui& ui, Desk& desk) {
  if (desk.header().AccessFailed() && LockoutHolds(ui, desk.header().AccessTime())) return true;
  const std::optional<DateSerial>& began = desk.failures().lockoutBegan;
  return began && LockoutHolds(ui, *began);
}

// Told after the notices of a wrong password that the file did not take:
// the file's fault, and first, for a lockout, that it holds for this run
// only (no row holds both with every fault the file can have).
void ShowFailureNotStored(Ui& ui, const FailureRecorded& recorded) {
  if (recorded.lockout) {
    ShowFaultNotice(ui.Context(), fault::Filled(fault::kLockoutNotStored));
  }
  ShowFaultNotice(ui.Context(), recorded.unstored->Shown());
}

}  // namespace

GateVerdict AccessGate(Ui& ui, Desk& desk, PasswordResult& result, const std::string& prompt) {
  const std::string boxStyle =
      ChooseStyle(desk.ColourDisplay(), style::kBrightWhiteOnCyan, style::kReverse);

  if (LockedOut(ui, desk)) {
    ShowLockoutNotice(ui, boxStyle);
    ui.host.Pause(1);
    MoveCursor(ui.screen, kPasswordBoxPlaces.lockoutCursor.row,
               kPasswordBoxPlaces.lockoutCursor.column, false);
    return GateVerdict::kMainRoutine;
  }

  result = AskForPassword(ui, desk);
  if (result != PasswordResult::kInvalid) {
    ui.primaryGranted = result == PasswordResult::kPrimary;
    return GateVerdict::kGranted;
  }

  const FailureRecorded recorded = desk.RecordFailure(prompt);
  ShowInvalidPassword(ui, desk);
  if (recorded.lockout) {
    ui.WriteAt(kPasswordBoxPlaces.accessDenied.row, kPasswordBoxPlaces.accessDenied.column,
                 style::kBold + " Password Failure - Access Denied. ");
    ui.host.Pause(1);
  }
  if (recorded.unstored) ShowFailureNotStored(ui, recorded);
  return GateVerdict::kMainRoutine;
}

}  // namespace nixo
