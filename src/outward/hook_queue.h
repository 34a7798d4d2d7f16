// Who runs next. At most a few programs of one desk run at once, each
// holding a slot: a byte of the log, locked. An event that finds every slot
// taken waits for one, holding a byte of its own as its place in the
// queue: the locks are the queue, and a place ends with its holder however
// it ends. Events other than messages (a lockout, a wrong password) go
// first and are never dropped; when more events wait than the queue is
// long, the oldest message gives up its place.
#pragma once

#include <sys/types.h>

#include <vector>

namespace nixo {

// The events waiting now, by their tickets, oldest first.
struct QueueNow {
  std::vector<off_t> mustRun, messages;
};

// Looked at through `log`, an open file of the log that holds no place.
QueueNow WaitingEvents(int log);

// Waits for a slot and takes it through `holds` (another open file of the
// log, kept open for the run): true. False when this event is a message
// and was the oldest message of a queue longer than `queueLength`.
bool AwaitSlot(int log, int holds, bool message, int maxRuns, int queueLength);

}  // namespace nixo
