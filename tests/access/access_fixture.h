// A desk for the access tests: a fresh data file opened and its header read,
// a scripted host, and a screen filled with a marker so that every cell a
// routine writes shows.
#pragma once

#include <sys/prctl.h>

#include <functional>
#include <string>
#include <vector>

#include "access/access.h"
#include "access/password_hash.h"
#include "cell_attributes.h"
#include "failing_steps.h"
#include "desk/desk.h"
#include "dos/cp437.h"
#include "scripted_host.h"
#include "recording_auth_log.h"
#include "screen/styles.h"
#include "temp_desk.h"
#include "desk_inside.h"

namespace nixo::testing {

// What the screen is filled with before a routine runs: green on blue, an
// attribute no style gives.
constexpr std::uint8_t kMarkerAttr = 0x12;

// Hashing costs real time: each password field is made once for the run.
inline const std::string& SecretField() {
  static const std::string field = HashPassword("SECRET");
  return field;
}
inline const std::string& SecondSecretField() {
  static const std::string field = HashPassword("SECRET");
  return field;
}
inline const std::string& OtherField() {
  static const std::string field = HashPassword("OTHER");
  return field;
}

// The scripted host, able to end the run at the next pause the way SIGTERM
// or a hangup does, and noting whether the process could dump core while
// each key was read.
struct GateHost : ScriptedHost {
  using ScriptedHost::ScriptedHost;
  void Pause(double seconds) override {
    if (terminateAtPause) throw HostTerminated{15};
    if (onPause) onPause(seconds);
    ScriptedHost::Pause(seconds);
  }
  nixo::Key ReadKey() override {
    dumpableAtKeys.push_back(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0));
    return ScriptedHost::ReadKey();
  }
  bool terminateAtPause = false;
  std::function<void(double)> onPause;
  std::vector<int> dumpableAtKeys;
};

struct AccessDesk {
  explicit AccessDesk(bool colour = true, DateSerial start = 0)
      : temp(DeskOptions{.colour = colour}), host(start), desk(host, screen, temp.DataDir(), &faults) {
    // Lockout tests move the clock by minutes between calls.
    host.SetIdleLimit(1e9);
    DeskInside::File(desk).Open();
    DeskInside::File(desk).ReadHeader(DeskInside::Header(desk));
    desk.ReadPictures();
    desk.styles = BuildMainStyles(colour);
    desk.UseAuthLog(&authLog);
    for (Cell& c : screen.cells()) c = Cell{'#', kMarkerAttr};
  }

  // Changes the header in the file and in memory alike.
  void EditHeader(const std::function<void(HeaderRecord&)>& edit) {
    edit(DeskInside::Header(desk));
    DeskInside::File(desk).WriteHeader(DeskInside::Header(desk));
  }

  DateSerial Now() { return host.CurrentDateSerial(); }
  // `seconds` before (negative: after) the host's clock.
  DateSerial SecondsAgo(double seconds) { return Now() - seconds / 86400.0; }

  std::string Text(int row, int column, int length) const {
    return screen.RowText(row).substr(column - 1, length);
  }
  // True when every cell of the run has attribute `attr`.
  bool AttrRun(int row, int column, int length, std::uint8_t attr) const {
    for (int c = column; c < column + length; ++c) {
      if (screen.Attribute(row, c) != attr) return false;
    }
    return true;
  }

  // Row 25 at every pause of two seconds (a fault told), trailing blanks
  // aside, from now on.
  std::vector<std::string>& WatchFaultLines() {
    host.onPause = [this](double seconds) {
      if (seconds != 2) return;
      std::string row = screen.RowText(25);
      row.erase(row.find_last_not_of(' ') + 1);
      faultLines.push_back(row);
    };
    return faultLines;
  }
  std::vector<std::string> faultLines;

  // The event texts end with this.
  std::string OnTheDesk() const { return " on the desk " + temp.DataDir(); }

  TempDesk temp;
  GateHost host;
  TextScreen screen;
  RecordingAuthLog authLog;
  // None until a test gives it rules.
  FailingSteps faults;
  Desk desk;
};

}  // namespace nixo::testing
