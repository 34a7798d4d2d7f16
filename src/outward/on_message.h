// The owner's own program, DataDir\on-message, told of every message taken,
// of every wrong password and of every lockout that starts. It runs
// detached and bounded: NIXO never waits for it, and whatever it does, the
// data file is the same.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "datetime/date_serial.h"
#include "outward/hook_limits.h"
#include "outward/message_facts.h"
#include "store/records.h"

namespace nixo {

// What the program is told. For any other event than a message the
// message's texts are empty and `facts.time` is when the event happened.
struct OwnerEvent {
  std::string event;  // "message", "lockout", "failure" or "notice"
  MessageFacts facts;
  std::string owner;
  std::string dataDir;  // the desk as the system names it
  int newCount = 0;     // new messages, this one included
  // What this kind of event alone tells: each a key and its text (UTF-8),
  // which the JSON has after the common keys and the environment as NIXO_
  // and the key in capitals.
  std::vector<std::pair<std::string, std::string>> details;
};

OwnerEvent MessageEvent(const std::string& dataDir, const HeaderRecord& header,
                        const MessageRecord& message, int newCount);
OwnerEvent LockoutEvent(const std::string& dataDir, const HeaderRecord& header, int newCount);
// A wrong password just logged in the header: the prompt it answered (a
// code page 437 text) and its time; never what was typed.
OwnerEvent FailureEvent(const std::string& dataDir, const HeaderRecord& header,
                        const std::string& prompt, int newCount);

// The sign-out notice as `header` now holds it, set at `when` from elsewhere
// (nixo-notice) by the user `uid`.
OwnerEvent NoticeEvent(const std::string& dataDir, const HeaderRecord& header, DateSerial when,
                       unsigned uid, int newCount);

// Starts DataDir\on-message for `event` when the desk holds one, and returns
// at once. When it is not run (unsafe, a message dropped from a full
// queue), the reason goes to DataDir\on-message.log. When the log itself
// cannot be used (a link, a FIFO, a file NIXO may not write), or cannot
// take the line at once when no supervisor starts, the reason is returned
// instead, for the caller to tell; else "". Never throws.
std::string TellOwner(const OwnerEvent& event, const HookLimits& limits = {});

// The program's environment: `own` without any NIXO_ variable an event
// sets, then the event's NIXO_EVENT, NIXO_FROM, ... NIXO_NEW and its
// details.
std::vector<std::string> HookEnvironment(const OwnerEvent& event,
                                         const std::vector<std::string>& own);
// The program's standard input: one JSON object and a line end.
std::string HookInput(const OwnerEvent& event);

}  // namespace nixo
