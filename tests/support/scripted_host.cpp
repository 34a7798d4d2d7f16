/*
 * Plays a queue of keys and byte bursts, each with a delay relative to the entry before it,
 * against a clock that exists only in now_. A key wait or a pause first runs the timed actions
 * that are due. It then decodes bytes that have arrived, drops pastes no field wants and swallows
 * redraw keys. Only then does it look at the front of the queue, which must by now be a key to
 * hand over or nothing due. lastTaken_ is the base that the front entry's delay counts from, so
 * whatever removes an entry has to update it.
 */
#include "scripted_host.h"

#include <poll.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace nixo {

ScriptedHost::ScriptedHost(DateSerial start)
    : start_(start != 0 ? start : MakeDateSerial(2026, 12, 20, 10, 0, 0)) {
  decoder_.TakePasteMarks(true);
}

std::vector<Key> TypedKeys(std::string_view text) {
  std::vector<Key> keys;
  for (char c : text) keys.push_back(Key::Typed(c));
  return keys;
}

ScriptedHost& ScriptedHost::Key(nixo::Key key, double afterSeconds) {
  keys_.push_back({key, afterSeconds});
  return *this;
}

ScriptedHost& ScriptedHost::Key(std::string_view typed, double afterSeconds) {
  if (typed.size() != 1) throw std::invalid_argument("one typed character is one key");
  return Key(nixo::Key::Typed(typed[0]), afterSeconds);
}

ScriptedHost& ScriptedHost::Type(const std::string& text, double afterSeconds) {
  for (nixo::Key key : TypedKeys(text)) {
    Key(key, afterSeconds);
    // Only the first key carries the delay; the others are due as soon as the one before them is
    // taken.
    afterSeconds = 0;
  }
  return *this;
}

ScriptedHost& ScriptedHost::Paste(const std::string& text, double afterSeconds) {
  // Numbers start at 1 because 0 marks a typed key, and two pastes in a row stay distinct.
  const int paste = ++pastes_;
  for (nixo::Key key : TypedKeys(text)) {
    // A skipped character leaves afterSeconds alone, so the delay falls on the first character
    // that is queued.
    if (!IsPastable(key)) continue;
    keys_.push_back({key, afterSeconds, paste});
    afterSeconds = 0;
  }
  return *this;
}

ScriptedHost& ScriptedHost::Bytes(const std::string& bytes, double afterSeconds) {
  keys_.push_back({nixo::Key::kNone, afterSeconds, 0, true, bytes});
  return *this;
}

// Each round handles the earlier of two events: bytes at the front of the queue, or the deadline
// of what the decoder holds. A key due at or before that deadline ends the loop, so a tie goes to
// the key.
void ScriptedHost::Arrive(double until) {
  constexpr double kNever = std::numeric_limits<double>::infinity();
  for (;;) {
    DropUnwantedPaste(until);
    const bool bytesNext = !keys_.empty() && keys_.front().isBytes;
    const double next = keys_.empty() ? kNever : NextArrival();
    const double expiry = decoder_.Deadline();
    if (!bytesNext && next <= expiry) return;  // a key comes first, or nothing does
    const double at = bytesNext ? std::min(next, expiry) : expiry;
    if (std::isinf(at) || at > until) return;
    now_ = std::max(now_, at);
    if (bytesNext && next <= expiry) {
      const std::string bytes = keys_.front().bytes;
      keys_.pop_front();
      // Counts from the arrival and not from now_, so a program that reads late does not push back
      // the bytes that follow.
      lastTaken_ = next;
      QueueDecoded(decoder_.Feed(bytes, now_));
    } else {
      QueueDecoded(decoder_.Expire(now_));
    }
  }
}

void ScriptedHost::QueueDecoded(const std::vector<nixo::Key>& decoded) {
  std::deque<Scripted> keys;
  for (const nixo::Key& key : decoded) {
    if (key == nixo::Key::kPasteBegin) {
      decodedPaste_ = ++pastes_;
    } else if (key == nixo::Key::kPasteEnd) {
      decodedPaste_ = 0;
    } else {
      // The delay is chosen so that NextArrival gives now_: with lastTaken_ at 2.05 and an expiry
      // at 2.15 it is 0.1. decodedPaste_ outlives the call, so a paste split over several bursts
      // keeps one number.
      keys.push_back({key, now_ - lastTaken_, decodedPaste_});  // arriving now
    }
  }
  keys_.insert(keys_.begin(), keys.begin(), keys.end());
}

void ScriptedHost::DropUnwantedPaste(double deadline) {
  while (!keys_.empty() && keys_.front().paste != 0) {
    const double arrival = NextArrival();
    if (arrival > deadline) return;
    // A paste is announced once, at its first key, but whether it is wanted is asked again for
    // each key, since the field may close halfway through.
    if (keys_.front().paste != lastPaste_) {
      lastPaste_ = keys_.front().paste;
      paste_.BeginPaste();
    }
    if (paste_.Wanted()) return;
    now_ = std::max(now_, arrival);
    keys_.pop_front();
    // A dropped key counts as taken: after a paste dropped at 1 s, a key with a delay of 2 arrives
    // at 3 s.
    lastTaken_ = now_;
  }
}

double ScriptedHost::NextArrival() const {
  if (keys_.empty()) return -1;
  return lastTaken_ + keys_.front().delay;
}

nixo::Key ScriptedHost::Take() {
  nixo::Key k = keys_.front().key;
  keys_.pop_front();
  lastTaken_ = now_;
  return k;
}

void ScriptedHost::WaitUntil(double deadline) {
  // With a limit of 20 and nothing taken yet, a wait until 10 passes, while one until 20.5 stops
  // the clock at 20 and throws.
  if (keys_.empty() && deadline > lastTaken_ + idleLimit_) {
    now_ = std::max(now_, lastTaken_ + idleLimit_);
    throw ScriptEnded();
  }
  if (deadline > now_) now_ = deadline;
}

ScriptedHost& ScriptedHost::At(double atSeconds, std::function<void()> action) {
  // Goes behind actions of the same time, so those run in the order they were added.
  auto at = actions_.begin();
  while (at != actions_.end() && at->first <= atSeconds) ++at;
  actions_.insert(at, {atSeconds, std::move(action)});
  return *this;
}

bool ScriptedHost::DeskChangedBy(double until) {
  const double arrival = NextArrival();
  // An action due after the next queued entry stays queued, so it cannot overtake a key.
  if (arrival >= 0) until = std::min(until, arrival);
  auto readable = [this] {
    if (deskFd_ < 0) return false;
    pollfd p{deskFd_, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
  };
  if (readable()) return true;
  while (!actions_.empty() && actions_.front().first <= until) {
    now_ = std::max(now_, actions_.front().first);
    // Taken off the queue before it runs, so that an action may itself call At.
    const std::function<void()> action = std::move(actions_.front().second);
    actions_.pop_front();
    action();
    if (readable()) return true;
  }
  return false;
}

void ScriptedHost::ArriveRedrawing(double until) {
  for (;;) {
    Arrive(until);
    const double arrival = NextArrival();
    if (arrival < 0 || arrival > until) return;
    const Scripted& next = keys_.front();
    // A redraw key inside a paste is left in place as pasted text.
    if (next.isBytes || next.paste != 0 || next.key != Host::kRedrawKey) return;
    now_ = std::max(now_, arrival);
    keys_.pop_front();
    lastTaken_ = now_;
    RedrawWhole();
    redrawAsked_ = true;
  }
}

// A key found here is consumed and its value lost. PollKey clears redrawAsked_ first, so an
// earlier wait's redraw does not count.
bool ScriptedHost::PollKeystroke() {
  if (!PollKey().IsNone()) return true;
  return std::exchange(redrawAsked_, false);
}

nixo::Key ScriptedHost::PollKey() {
  redrawAsked_ = false;
  if (DeskChangedBy(now_)) return nixo::Key::kDeskChanged;
  ArriveRedrawing(now_);
  const double arrival = NextArrival();
  if (arrival >= 0 && arrival <= now_) return Take();
  return nixo::Key::kNone;
}

// With no deadline the idle limit plays no part: an empty script throws at once, after the
// remaining actions have run without a desk change.
nixo::Key ScriptedHost::ReadKey() {
  redrawAsked_ = false;
  if (DeskChangedBy(std::numeric_limits<double>::infinity())) return nixo::Key::kDeskChanged;
  ArriveRedrawing(std::numeric_limits<double>::infinity());
  const double arrival = NextArrival();
  if (arrival < 0) throw ScriptEnded();
  if (arrival > now_) now_ = arrival;
  return Take();
}

nixo::Key ScriptedHost::WaitKey(double seconds) {
  redrawAsked_ = false;
  const double deadline = now_ + seconds;
  if (DeskChangedBy(deadline)) return nixo::Key::kDeskChanged;
  ArriveRedrawing(deadline);
  const double arrival = NextArrival();
  if (arrival >= 0 && arrival <= deadline) {
    if (arrival > now_) now_ = arrival;
    return Take();
  }
  WaitUntil(deadline);
  return nixo::Key::kNone;
}

void ScriptedHost::Pause(double seconds) {
  redrawAsked_ = false;
  const double deadline = now_ + seconds;
  // A desk change does not end the pause; the next key wait checks the descriptor again.
  DeskChangedBy(deadline);
  ArriveRedrawing(deadline);
  const double arrival = NextArrival();
  if (arrival >= 0 && arrival <= deadline) {
    if (arrival > now_) now_ = arrival;
    return;  // the key stays waiting
  }
  WaitUntil(deadline);
}

void ScriptedHost::Sleep(double seconds) {
  DeskChangedBy(now_ + seconds);
  WaitUntil(now_ + seconds);
}

DateSerial ScriptedHost::CurrentDateSerial() {
  // Whole seconds, as the real clock gives them.
  return start_ + std::floor(now_ + 1e-9) / 86400.0;
}

}  // namespace nixo
