// NIXO's start-up: from finding the desk to a desk ready for the title, with
// the plain messages of a start-up that cannot go on.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desk/desk.h"
#include "screen/ui.h"
#include "store/desk_watch.h"
#include "store/instance_lock.h"

namespace nixo {

class AuthLog;
class FileFaultPlan;
class Host;
class TextScreen;

// What a run of NIXO starts from: the environment (entries NAME=value, in
// order), the auth log the events go to, the plan of faults the data
// file's steps meet (none when null), and whether only the visitor's side is
// offered (--visitor-only; NIXO_VISITOR_ONLY=1 in the environment asks it
// too).
struct StartUp {
  std::vector<std::string> environment;
  AuthLog* authLog = nullptr;
  FileFaultPlan* faults = nullptr;
  bool visitorOnly = false;
};

// A desk as the start-up leaves it for the title: the data file open and
// settled under the desk's lock and watched for other programs' writes, the
// pictures read, the main styles built and the prompt's colours noted.
struct OpenedDesk {
  // The desk the environment names, not yet opened.
  OpenedDesk(Host& host, TextScreen& screen, const StartUp& start);

  Ui ui;
  Desk desk;
  // Held for the run, from the data file's opening on, shared with the
  // desk's other sessions.
  std::optional<InstanceLock> lock;
  std::optional<DeskWatch> watch;
};

// Finds the desk named by the environment, checks that it is to be trusted,
// takes its lock and opens it. Returns null when a start-up failure message
// is on the screen instead (the variable not set, no data file): NIXO then
// ends with status 0. Throws a Fault (an untrusted desk, a desk already in
// use among them) when a picture or the data file cannot be used.
std::unique_ptr<OpenedDesk> OpenDesk(Host& host, TextScreen& screen, const StartUp& start);

}  // namespace nixo
