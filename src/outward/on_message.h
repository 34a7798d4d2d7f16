// The owner's own program, DataDir\on-message, told of every message taken
// and of every lockout that starts. It runs detached and bounded: NIXO never
// waits for it, and whatever it does, the data file is the same.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "outward/message_facts.h"
#include "store/records.h"

namespace nixo {

// What the program is told. For a lockout the message's texts are empty and
// `facts.time` is when the lockout began.
struct OwnerEvent {
  std::string event;  // "message" or "lockout"
  MessageFacts facts;
  std::string owner;
  std::string dataDir;  // the desk as the system names it
  int newCount = 0;     // new messages, this one included
};

OwnerEvent MessageEvent(const std::string& dataDir, const HeaderRecord& header,
                        const MessageRecord& message, int newCount);
OwnerEvent LockoutEvent(const std::string& dataDir, const HeaderRecord& header, int newCount);

struct HookLimits {
  double runSeconds = 30;    // then SIGTERM
  double graceSeconds = 5;   // then SIGKILL
  int maxRuns = 4;           // runs of one desk at once; a further event is logged, not run
  std::size_t logBytes = 256 * 1024;  // past this the log drops its oldest half
};

// Starts DataDir\on-message for `event` when the desk holds one, and returns
// at once. When it is not run (unsafe, too many running), the reason goes to
// DataDir\on-message.log. Never throws.
void TellOwner(const OwnerEvent& event, const HookLimits& limits = {});

// The program's environment: `own` without any NIXO_ variable of the event,
// then the event's NIXO_EVENT, NIXO_FROM, ... NIXO_NEW.
std::vector<std::string> HookEnvironment(const OwnerEvent& event,
                                         const std::vector<std::string>& own);
// The program's standard input: one JSON object and a line end.
std::string HookInput(const OwnerEvent& event);

}  // namespace nixo
