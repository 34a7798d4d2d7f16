#include "outward/hook_queue.h"

#include <time.h>

#include <algorithm>

#include "outward/byte_locks.h"

namespace nixo {

namespace {

// The layout of the log's locks. Byte 0 is its writers' (hook_log.cpp);
// the slots follow it; the queue's lock and its places lie far past any
// size the log reaches (a lock needs no byte to be there).
constexpr off_t kFirstSlot = 1;
constexpr off_t kQueueByte = off_t{1} << 32;
constexpr off_t kMustRunPlaces = off_t{1} << 40;  // + ticket
constexpr off_t kMessagePlaces = off_t{2} << 40;  // + ticket
constexpr off_t kTickets = off_t{1} << 32;

// How often a waiting event looks again: no lock can wake it when another
// run ends, so it looks (waiting is rare: only while every slot runs).
constexpr long kLookAgainNs = 50'000'000;

std::vector<off_t> Tickets(int log, off_t places) {
  std::vector<off_t> tickets = LockedBytes(log, places, kTickets);
  for (off_t& t : tickets) t -= places;
  return tickets;
}

// One past the newest ticket waiting, so that tickets give the order.
off_t NextTicket(const QueueNow& q) {
  off_t next = 0;
  for (const auto* list : {&q.mustRun, &q.messages}) {
    if (!list->empty()) next = std::max(next, list->back() + 1);
  }
  return next;
}

// The next to run: the oldest event that must, else the oldest message.
bool IsFirst(const QueueNow& q, bool message, off_t ticket) {
  if (!q.mustRun.empty()) return !message && q.mustRun.front() == ticket;
  return message && !q.messages.empty() && q.messages.front() == ticket;
}

bool GivesWay(const QueueNow& q, bool message, off_t ticket, int queueLength) {
  const std::size_t waiting = q.mustRun.size() + q.messages.size();
  return message && waiting > static_cast<std::size_t>(queueLength) &&
         q.messages.front() == ticket;
}

bool TakeSlot(int holds, int maxRuns) {
  for (int i = 0; i < maxRuns; ++i) {
    if (LockByte(holds, kFirstSlot + i, false)) return true;
  }
  return false;
}

// Takes a place in the queue through `holds`; its ticket.
off_t JoinQueue(int log, int holds, bool message) {
  const off_t places = message ? kMessagePlaces : kMustRunPlaces;
  LockByte(log, kQueueByte, true);
  off_t ticket = NextTicket(WaitingEvents(log));
  while (!LockByte(holds, places + ticket, false) && ticket + 1 < kTickets) ++ticket;
  UnlockByte(log, kQueueByte);
  return ticket;
}

}  // namespace

QueueNow WaitingEvents(int log) { return {Tickets(log, kMustRunPlaces), Tickets(log, kMessagePlaces)}; }

bool AwaitSlot(int log, int holds, bool message, int maxRuns, int queueLength) {
  const off_t ticket = JoinQueue(log, holds, message);
  const off_t place = (message ? kMessagePlaces : kMustRunPlaces) + ticket;
  for (;;) {
    LockByte(log, kQueueByte, true);
    const QueueNow q = WaitingEvents(log);
    const bool runs = IsFirst(q, message, ticket) && TakeSlot(holds, maxRuns);
    const bool leaves = !runs && GivesWay(q, message, ticket, queueLength);
    if (runs || leaves) UnlockByte(holds, place);
    UnlockByte(log, kQueueByte);
    if (runs || leaves) return runs;
    const timespec pause{0, kLookAgainNs};
    ::nanosleep(&pause, nullptr);
  }
}

}  // namespace nixo
