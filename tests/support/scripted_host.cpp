#include "scripted_host.h"

#include <algorithm>
#include <cmath>
#include <limits>


namespace nixo {

ScriptedHost::ScriptedHost(DateSerial start)
    : start_(start != 0 ? start : MakeDateSerial(2026, 12, 20, 10, 0, 0)) {}

ScriptedHost& ScriptedHost::Key(const nixo::Key& key, double afterSeconds) {
  keys_.push_back({key, afterSeconds});
  return *this;
}

ScriptedHost& ScriptedHost::Type(const std::string& text, double afterSeconds) {
  for (char c : text) {
    Key(std::string(1, c), afterSeconds);
    afterSeconds = 0;
  }
  return *this;
}

ScriptedHost& ScriptedHost::Paste(const std::string& text, double afterSeconds) {
  const int paste = ++pastes_;
  for (char c : text) {
    const nixo::Key key(1, c);
    if (!IsPastable(key)) continue;
    keys_.push_back({key, afterSeconds, paste});
    afterSeconds = 0;
  }
  return *this;
}

void ScriptedHost::DropUnwantedPaste(double deadline) {
  while (!keys_.empty() && keys_.front().paste != 0) {
    const double arrival = NextArrival();
    if (arrival > deadline) return;
    if (keys_.front().paste != lastPaste_) {
      lastPaste_ = keys_.front().paste;
      paste_.BeginPaste();
    }
    if (paste_.Wanted()) return;
    now_ = std::max(now_, arrival);
    keys_.pop_front();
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
  if (keys_.empty() && deadline > lastTaken_ + idleLimit_) {
    now_ = std::max(now_, lastTaken_ + idleLimit_);
    throw ScriptEnded();
  }
  if (deadline > now_) now_ = deadline;
}

nixo::Key ScriptedHost::PollKey() {
  DropUnwantedPaste(now_);
  const double arrival = NextArrival();
  if (arrival >= 0 && arrival <= now_) return Take();
  return "";
}

nixo::Key ScriptedHost::ReadKey() {
  DropUnwantedPaste(std::numeric_limits<double>::infinity());
  const double arrival = NextArrival();
  if (arrival < 0) throw ScriptEnded();
  if (arrival > now_) now_ = arrival;
  return Take();
}

nixo::Key ScriptedHost::WaitKey(double seconds) {
  const double deadline = now_ + seconds;
  DropUnwantedPaste(deadline);
  const double arrival = NextArrival();
  if (arrival >= 0 && arrival <= deadline) {
    if (arrival > now_) now_ = arrival;
    return Take();
  }
  WaitUntil(deadline);
  return "";
}

void ScriptedHost::Pause(double seconds) {
  const double deadline = now_ + seconds;
  DropUnwantedPaste(deadline);
  const double arrival = NextArrival();
  if (arrival >= 0 && arrival <= deadline) {
    if (arrival > now_) now_ = arrival;
    return;  // the key stays waiting
  }
  WaitUntil(deadline);
}

void ScriptedHost::Sleep(double seconds) { WaitUntil(now_ + seconds); }

DateSerial ScriptedHost::CurrentDateSerial() {
  // Whole seconds, as the real clock gives them.
  return start_ + std::floor(now_ + 1e-9) / 86400.0;
}

}  // namespace nixo
