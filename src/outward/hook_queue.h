// Who runs next. At most a few programs of one desk run at once, each
// holding a slot: a byte of the log, locked. An event that finds every slot
// taken waits for one, holding a byte of its own as its place in the
// queue: the locks are the queue, and a place ends with its holder however
// it ends. Lockouts and wrong passwords go first and are never dropped; the
// notice waiting goes next, and a newer notice takes its place (only the
// newest tells the notice as it is); messages come last. When more
// lockouts, wrong passwords and messages wait than the queue is long, the
// oldest message gives up its place. No event waits longer than its bound.
#pragma once

#include <sys/types.h>

#include <vector>

#include "outward/hook_limits.h"

namespace nixo {

enum class EventKind { kMustRun, kNotice, kMessage };

// The events waiting now, by their tickets, oldest first.
struct QueueNow {
  std::vector<off_t> mustRun, notices, messages;
};

// Looked at through `log`, an open file of the log that holds no place.
QueueNow WaitingEvents(int log);

enum class Turn {
  kRuns,       // a slot is taken
  kGaveWay,    // the oldest message of a queue longer than it may be
  kReplaced,   // a notice, and a newer one waits
  kWaitedOut,  // no slot came within limits.queueSeconds
};

// Waits for a slot and takes it through `holds` (another open file of the
// log, kept open for the run), or leaves the queue.
Turn AwaitSlot(int log, int holds, EventKind kind, const HookLimits& limits);

}  // namespace nixo
