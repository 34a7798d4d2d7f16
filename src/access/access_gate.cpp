#include <cmath>
#include <cstdint>
#include <limits>

#include "access/access.h"
#include "access/auth_log.h"
#include "desk/desk.h"
#include "outward/on_message.h"
#include "screen/shadowed_box.h"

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

// Logs a failed attempt in the header of the file, written and synced before
// anything is shown, so that ending NIXO during a notice cannot lose it.
// True when it starts a lockout.
bool LogFailure(Desk& desk, const std::string& prompt) {
  // The log is kept in the file, so it is taken from there, not from a copy
  // that may be older.
  desk.file.ReadHeader(desk.header);
  int count = 0;
  if (Recent(desk, desk.header.PrevFailureTime())) ++count;
  if (Recent(desk, desk.header.LastFailureTime())) ++count;
  const DateSerial now = desk.host.CurrentDateSerial();
  desk.header.SetPrevFailureTime(desk.header.LastFailureTime());
  desk.header.SetLastFailureTime(now);
  const bool lockout = count == kFailuresForLockout;
  if (lockout) {
    desk.header.SetAccessFailed(-1);
    desk.header.SetAccessTime(now);
  }
  // The system's log first: should the file refuse the write, the attempt
  // is still on record somewhere.
  LogPasswordFailure(desk, prompt);
  desk.file.WriteHeader(desk.header);
  TellOwner(FailureEvent(desk.DataDir, desk.header, prompt, desk.NewMessageCount));
  if (lockout) {
    LogLockoutStart(desk);
    TellOwner(LockoutEvent(desk.DataDir, desk.header, desk.NewMessageCount));
  }
  return lockout;
}

}  // namespace

GateVerdict AccessGate(Desk& desk, PasswordResult& result, const std::string& prompt) {
  const std::string boxStyle =
      ChooseStyle(desk.ColourDisplay(), style::kBrightWhiteOnCyan, style::kReverse);

  if (desk.header.AccessFailed() != 0) {
    const double minutes = ElapsedMinutes(desk.host.CurrentDateSerial(), desk.header.AccessTime());
    const std::int32_t m = RoundToInt32(minutes + kRoundingOffset);
    if (m < kLockoutBound) {
      ShowLockoutNotice(desk, boxStyle);
      desk.host.Pause(1);
      MoveCursor(desk.screen, 10, 59, false);
      return GateVerdict::MainRoutine;
    }
  }

  result = AskForPassword(desk);
  if (result != PasswordInvalid) {
    desk.PrimaryGranted = result == PasswordPrimary;
    return GateVerdict::Granted;
  }

  const bool lockout = LogFailure(desk, prompt);
  ShowInvalidPassword(desk);
  if (lockout) {
    desk.WriteAt(12, 22, style::kBold + " Password Failure - Access Denied. ");
    desk.host.Pause(1);
  }
  return GateVerdict::MainRoutine;
}

}  // namespace nixo
