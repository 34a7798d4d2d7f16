// A desk for tests opened by NIXO's own start-up: a temporary folder made as
// the installer makes it, a scripted host (or one built on it), and the desk
// OpenDesk makes ready on them with the screen's tools beside it, its events
// going to a recording auth log and its data file meeting the faults a test
// gives `faults`.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <type_traits>

#include "desk/desk.h"
#include "failing_steps.h"
#include "nixo/start_up.h"
#include "recording_auth_log.h"
#include "screen/text_screen.h"
#include "screen/ui.h"
#include "scripted_host.h"
#include "temp_desk.h"

namespace nixo::testing {

template <class TestHost = ScriptedHost>
class TestDesk {
 public:
  // A host that draws on the screen it watches is given it; any other
  // starts its clock at `start`.
  explicit TestDesk(DeskOptions options = {}, DateSerial start = 0)
      : temp(options), host(MakeHost(start)) {}
  TestDesk(const TestDesk&) = delete;
  TestDesk& operator=(const TestDesk&) = delete;

  // Opens the desk as NIXO's start-up does, once the folder holds what the
  // test wants; a desk opened before is closed first.
  Desk& Open() {
    opened_.reset();
    opened_ = OpenDesk(host, screen, {temp.Environment(), &authLog, &faults});
    if (!opened_) throw std::runtime_error("the test desk showed a start-up failure");
    return opened_->desk;
  }
  bool IsOpen() const { return opened_ != nullptr; }
  Desk& Opened() { return opened_->desk; }
  // The screen's tools handed beside the opened desk.
  Ui& OpenedUi() { return opened_->ui; }

  // Changes the header in the file; an open desk takes it from there.
  void EditHeader(const std::function<void(HeaderRecord&)>& edit) {
    HeaderRecord h = temp.Header();
    edit(h);
    temp.WriteHeader(h);
    if (IsOpen()) Opened().TakeHeaderFromFile();
  }

  TempDesk temp;
  TextScreen screen;
  TestHost host;
  RecordingAuthLog authLog;
  // None until a test gives it rules.
  FailingSteps faults;

 private:
  TestHost MakeHost(DateSerial start) {
    if constexpr (std::is_constructible_v<TestHost, const TextScreen&>) {
      return TestHost(screen);
    } else {
      return TestHost(start);
    }
  }

  std::unique_ptr<nixo::OpenedDesk> opened_;
};

}  // namespace nixo::testing
