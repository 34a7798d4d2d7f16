// A desk for the access tests: a fresh desk opened as NIXO's start-up opens
// it, a scripted host, and a screen filled with a marker so that every cell a
// routine writes shows.
#pragma once

#include <sys/prctl.h>

#include <functional>
#include <string>
#include <vector>

#include "access/access.h"
#include "access/password_box_places.h"
#include "cell_attributes.h"
#include "password_fields.h"
#include "desk/desk.h"
#include "text/cp437.h"
#include "scripted_host.h"
#include "screen/styles.h"
#include "test_desk.h"

namespace nixo::testing {

// What the screen is filled with before a routine runs: green on blue, an
// attribute no style gives.
constexpr std::uint8_t kMarkerAttr = 0x12;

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

struct AccessDesk : TestDesk<GateHost> {
  explicit AccessDesk(bool colour = true, DateSerial start = 0)
      : TestDesk(DeskOptions{.colour = colour}, start), desk(Open()), ui(OpenedUi()) {
    // Lockout tests move the clock by minutes between calls.
    host.SetIdleLimit(1e9);
    for (Cell& c : screen.cells()) c = Cell{'#', kMarkerAttr};
  }

  DateSerial Now() { return host.CurrentDateSerial(); }
  // `seconds` before (negative: after) the host's clock.
  DateSerial SecondsAgo(double seconds) { return Now() - seconds / 86400.0; }

  std::string Text(int row, int column, int length) const {
    return screen.RowText(row).substr(column - 1, length);
  }
  std::string Text(const ScreenPlace& p) const { return Text(p.row, p.column, p.width); }
  // True when every cell of the run has attribute `attr`.
  bool AttrRun(int row, int column, int length, std::uint8_t attr) const {
    for (int c = column; c < column + length; ++c) {
      if (screen.Attribute(row, c) != attr) return false;
    }
    return true;
  }
  bool AttrRun(const ScreenPlace& p, std::uint8_t attr) const {
    return AttrRun(p.row, p.column, p.width, attr);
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

  Desk& desk;
  Ui& ui;
};

}  // namespace nixo::testing
