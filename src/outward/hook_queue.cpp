#include "outward/hook_queue.h"

#include <time.h>

#include <algorithm>
#include <optional>

#include "outward/byte_locks.h"
#include "posix/system_facts.h"

namespace nixo {

namespace {

// The layout of the log's locks. Byte 0 is its writers' (hook_log.cpp);
// the slots follow it; the queue's lock and its places lie far past any
// size the log reaches (a lock needs no byte to be there).
constexpr off_t kFirstSlot = 1;
constexpr off_t kQueueByte = off_t{1} << 32;
constexpr off_t kMustRunPlaces = off_t{1} << 40;  // + ticket
constexpr off_t kMessagePlaces = off_t{2} << 40;  // + ticket
constexpr off_t kNoticePlaces = off_t{3} << 40;   // + ticket
constexpr off_t kTickets = off_t{1} << 32;

// How often a waiting event looks again: no lock can wake it when another
// run ends, so it looks (waiting is rare: only while every slot runs).
constexpr long kLookAgainNs = 50'000'000;
// The longest one look waits for the queue's lock.
constexpr double kQueueLockSeconds = 1;

off_t PlacesOf(EventKind kind) {
  switch (kind) {
    case EventKind::kMustRun: return kMustRunPlaces;
    case EventKind::kNotice: return kNoticePlaces;
    case EventKind::kMessage: break;
  }
  return kMessagePlaces;
}

std::vector<off_t> Tickets(int log, off_t places) {
  std::vector<off_t> tickets = LockedBytes(log, places, kTickets);
  for (off_t& t : tickets) t -= places;
  return tickets;
}

// One past the newest ticket waiting, so that tickets give the order.
off_t NextTicket(const QueueNow& q) {
  off_t next = 0;
  for (const auto* list : {&q.mustRun, &q.notices, &q.messages}) {
    if (!list->empty()) next = std::max(next, list->back() + 1);
  }
  return next;
}

// The next to run: the oldest event that must, else the newest notice,
// else the oldest message.
bool IsFirst(const QueueNow& q, EventKind kind, off_t ticket) {
  if (!q.mustRun.empty()) return kind == EventKind::kMustRun && q.mustRun.front() == ticket;
  if (!q.notices.empty()) return kind == EventKind::kNotice && q.notices.back() == ticket;
  return kind == EventKind::kMessage && !q.messages.empty() && q.messages.front() == ticket;
}

// Why this event leaves the queue now, if it does.
std::optional<Turn> Leaves(const QueueNow& q, EventKind kind, off_t ticket, int queueLength) {
  if (kind == EventKind::kNotice && !q.notices.empty() && q.notices.back() != ticket) {
    return Turn::kReplaced;
  }
  const std::size_t waiting = q.mustRun.size() + q.messages.size();
  if (kind == EventKind::kMessage && waiting > static_cast<std::size_t>(queueLength) &&
      q.messages.front() == ticket) {
    return Turn::kGaveWay;
  }
  return std::nullopt;
}

bool TakeSlot(int holds, int maxRuns) {
  for (int i = 0; i < maxRuns; ++i) {
    if (LockByte(holds, kFirstSlot + i)) return true;
  }
  return false;
}

// Takes a place in the queue through `holds`: its ticket, or -1 when the
// queue's lock did not come.
off_t JoinQueue(int log, int holds, EventKind kind) {
  const off_t places = PlacesOf(kind);
  if (!LockByteWithin(log, kQueueByte, kQueueLockSeconds)) return -1;
  off_t ticket = NextTicket(WaitingEvents(log));
  while (!LockByte(holds, places + ticket) && ticket + 1 < kTickets) ++ticket;
  UnlockByte(log, kQueueByte);
  return ticket;
}

}  // namespace

QueueNow WaitingEvents(int log) {
  return {Tickets(log, kMustRunPlaces), Tickets(log, kNoticePlaces), Tickets(log, kMessagePlaces)};
}

Turn AwaitSlot(int log, int holds, EventKind kind, const HookLimits& limits) {
  const double deadline = MonotonicSeconds() + limits.queueSeconds;
  off_t ticket = -1;
  while (ticket < 0) {
    ticket = JoinQueue(log, holds, kind);
    if (ticket < 0 && MonotonicSeconds() >= deadline) return Turn::kWaitedOut;
  }
  const off_t place = PlacesOf(kind) + ticket;
  for (;;) {
    // A look without the queue's lock would race a joining event; a look
    // that does not get it is tried again.
    if (LockByteWithin(log, kQueueByte, kQueueLockSeconds)) {
      const QueueNow q = WaitingEvents(log);
      const bool runs = IsFirst(q, kind, ticket) && TakeSlot(holds, limits.maxRuns);
      const std::optional<Turn> leaves =
          runs ? std::nullopt : Leaves(q, kind, ticket, limits.queueLength);
      if (runs || leaves) UnlockByte(holds, place);
      UnlockByte(log, kQueueByte);
      if (runs) return Turn::kRuns;
      if (leaves) return *leaves;
    }
    if (MonotonicSeconds() >= deadline) {
      UnlockByte(holds, place);
      return Turn::kWaitedOut;
    }
    const timespec pause{0, kLookAgainNs};
    ::nanosleep(&pause, nullptr);
  }
}

}  // namespace nixo
