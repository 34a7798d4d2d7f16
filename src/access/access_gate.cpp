#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "access/access.h"
#include "access/auth_log.h"
#include "desk/desk.h"
#include "outward/on_message.h"
#include "screen/fault_notice.h"
#include "screen/shadowed_box.h"
#include "store/fault_lines.h"

namespace nixo {

namespace {

constexpr double kRoundingOffset = 0.5;
constexpr std::int32_t kLockoutBound = 5;
constexpr double kFailureWindow = 1.0;
constexpr int kFailuresForLockout = 2;

// Rounds to the nearest whole number, a tie to the even one (the default
// rounding mode), as a 32-bit integer. A value out of range (a damaged time)
// saturates instead of being undefined; not a number counts as long ago.
std::int32_t RoundToInt32(double value) {
  const double r = std::nearbyint(value);
  if (std::isnan(r) || r >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (r <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(r);
}

void ShowLockoutNotice(Desk& desk, const std::string& boxStyle) {
  DrawShadowedNotice(desk.screen, desk.console, boxStyle, "         Option not available.       ");
}

bool Recent(Desk& desk, DateSerial failure) {
  return ElapsedMinutes(desk.host.CurrentDateSerial(), failure) < kFailureWindow;
}

int RecentFailures(Desk& desk, DateSerial prev, DateSerial last) {
  return (Recent(desk, prev) ? 1 : 0) + (Recent(desk, last) ? 1 : 0);
}

// A lockout that began at `began` holds while fewer than five whole minutes
// (the half minute added) have passed.
bool LockoutHolds(Desk& desk, DateSerial began) {
  const double minutes = ElapsedMinutes(desk.host.CurrentDateSerial(), began);
  return RoundToInt32(minutes + kRoundingOffset) < kLockoutBound;
}

// The file's lockout, or this run's own, which the file may not have taken.
bool LockedOut(Desk& desk) {
  if (desk.header.AccessFailed() && LockoutHolds(desk, desk.header.AccessTime())) return true;
  const std::optional<DateSerial>& began = desk.failures.lockoutBegan;
  return began && LockoutHolds(desk, *began);
}

struct FailureLogged {
  bool lockout = false;
  // What kept the file from taking the failure, when something did.
  std::optional<StoreError> unstored;
};

// Logs a failed attempt in the header of the file, written and synced before
// anything is shown, so that ending NIXO during a notice cannot lose it, and
// in this run's memory. The file's log is taken from the file, not from a
// copy that may be older; when the file can be neither read nor written, the
// memory still counts the failure and starts the lockout.
FailureLogged LogFailure(Desk& desk, const std::string& prompt) {
  FailureLogged logged;
  bool readable = true;
  try {
    desk.file.ReadHeader(desk.header);
  } catch (const StoreError& e) {
    logged.unstored = e;
    readable = false;
  }
  FailureMemory& memory = desk.failures;
  const int count =
      std::max(RecentFailures(desk, desk.header.PrevFailureTime(), desk.header.LastFailureTime()),
               RecentFailures(desk, memory.prevFailure, memory.lastFailure));
  const DateSerial now = desk.host.CurrentDateSerial();
  desk.header.SetPrevFailureTime(desk.header.LastFailureTime());
  desk.header.SetLastFailureTime(now);
  memory.prevFailure = memory.lastFailure;
  memory.lastFailure = now;
  logged.lockout = count == kFailuresForLockout;
  if (logged.lockout) {
    desk.header.SetAccessFailed(true);
    desk.header.SetAccessTime(now);
    memory.lockoutBegan = now;
  }
  // A header that could not be read is not written over with an older copy.
  if (readable) {
    try {
      desk.file.WriteHeader(desk.header);
    } catch (const StoreError& e) {
      logged.unstored = e;
    }
  }
  // The system's log only now: it never holds up the file's log.
  LogPasswordFailure(desk, prompt);
  TellOwner(FailureEvent(desk.DataDir, desk.header, prompt, desk.NewMessageCount));
  if (logged.lockout) {
    LogLockoutStart(desk);
    TellOwner(LockoutEvent(desk.DataDir, desk.header, desk.NewMessageCount));
  }
  return logged;
}

// Told after the notices of a wrong password that the file did not take:
// the file's fault, and first, for a lockout, that it holds for this run
// only (no row holds both with every fault the file can have).
void ShowFailureNotStored(Desk& desk, const FailureLogged& logged) {
  if (logged.lockout) {
    ShowFaultNotice(desk.Context(), desk.DataDir, fault::Filled(fault::kLockoutNotStored));
  }
  ShowFaultNotice(desk.Context(), desk.DataDir, logged.unstored->what());
}

}  // namespace

GateVerdict AccessGate(Desk& desk, PasswordResult& result, const std::string& prompt) {
  const std::string boxStyle =
      ChooseStyle(desk.ColourDisplay(), style::kBrightWhiteOnCyan, style::kReverse);

  if (LockedOut(desk)) {
    ShowLockoutNotice(desk, boxStyle);
    desk.host.Pause(1);
    MoveCursor(desk.screen, 10, 59, false);
    return GateVerdict::MainRoutine;
  }

  result = AskForPassword(desk);
  if (result != PasswordInvalid) {
    desk.PrimaryGranted = result == PasswordPrimary;
    return GateVerdict::Granted;
  }

  const FailureLogged logged = LogFailure(desk, prompt);
  ShowInvalidPassword(desk);
  if (logged.lockout) {
    desk.WriteAt(12, 22, style::kBold + " Password Failure - Access Denied. ");
    desk.host.Pause(1);
  }
  if (logged.unstored) ShowFailureNotStored(desk, logged);
  return GateVerdict::MainRoutine;
}

}  // namespace nixo
