// The host: what the system needs of the machine around it. The keyboard, the
// clocks and the presenting of the text screen. The terminal host serves a
// real terminal; the scripted host serves tests from a script of keys and a
// virtual clock that runs only while the program waits.
#pragma once

#include "datetime/clock.h"
#include "datetime/date_serial.h"
#include "screen/key.h"

namespace nixo {

// Thrown out of a wait when SIGTERM or SIGHUP asks the program to end, so
// that it unwinds, closes its files and gives the terminal back. No failure,
// and so no Fault: it is the way a signal ends NIXO, and RunProgram ends the
// program by that signal once it has unwound.
struct HostTerminated {
  int signal;
};

class Host : public Clock {
 public:

  // The key waiting, or Key::kNone when none is. Never blocks.
  virtual Key PollKey() = 0;
  // Waits for as long as it takes for one keystroke and returns it.
  virtual Key ReadKey() = 0;
  // Waits at most `seconds` for a keystroke and returns it (taken), or
  // Key::kNone when the time ran out first. Blocks; never spins.
  virtual Key WaitKey(double seconds) = 0;
  // Waits `seconds`; a keystroke ends the wait early and stays waiting to be
  // read by the next poll or read.
  virtual void Pause(double seconds) = 0;
  // Waits `seconds` without looking at the keyboard.
  virtual void Sleep(double seconds) = 0;

  // Seconds on a clock that only moves forward; waits are measured on it.
  virtual double Monotonic() = 0;
  // The local date and time in whole seconds (the Clock).
  DateSerial CurrentDateSerial() override = 0;

  // Shows the screen now (hosts also do this by themselves before every wait).
  virtual void Present() = 0;

  // Ctrl-L (12) repairs the screen: the host takes it for itself, and no
  // wait for a key hands it over. The next present writes the whole
  // screen afresh, however many came meanwhile.
  static constexpr char kRedrawKey = '\x0C';

  // True when a keystroke has come, taken and thrown away: a key, or a
  // Ctrl-L read by this poll. Never blocks. For what ends on any key at all.
  virtual bool PollKeystroke() { return !PollKey().IsNone(); }
  // The next present writes the whole screen afresh, whatever the terminal
  // is thought to show.
  virtual void RedrawWhole() {}

  // While `fd` (a descriptor that becomes readable when the desk's data file
  // changes: the desk folder's inotify) is watched, a wait that sees it
  // readable hands over Key::kDeskChanged; the routine then empties it. -1 ends
  // the watching.
  virtual void WatchDesk(int fd) { (void)fd; }

  // A field is being edited from BeginField until EndField (see
  // PasteIntoField): only then do the characters of a paste arrive as keys.
  virtual void BeginField() {}
  virtual void EndField() {}
};

// The waits of a routine that shows what the data file holds (the main
// screen) see the file change, for as long as this lives.
class WatchingDesk {
 public:
  WatchingDesk(Host& host, int fd) : host_(host) { host_.WatchDesk(fd); }
  ~WatchingDesk() { host_.WatchDesk(-1); }
  WatchingDesk(const WatchingDesk&) = delete;
  WatchingDesk& operator=(const WatchingDesk&) = delete;

 private:
  Host& host_;
};

// Put at the top of a routine that edits a field: a paste made while it
// runs types its printable characters there. Outside such a guard a paste is
// dropped whole, so that no paste ever answers a prompt or drives a menu;
// when the guard ends, what is left of the paste is dropped too.
class PasteIntoField {
 public:
  explicit PasteIntoField(Host& host) : host_(host) { host_.BeginField(); }
  ~PasteIntoField() { host_.EndField(); }
  PasteIntoField(const PasteIntoField&) = delete;
  PasteIntoField& operator=(const PasteIntoField&) = delete;

 private:
  Host& host_;
};

// What a paste may type: one printable character (code page 437, from the
// blank up, DEL aside). Enter, Esc, Backspace, Tab, the other control
// characters and the cursor and function keys never come out of a paste.
inline bool IsPastable(Key key) {
  if (!key.IsTyped()) return false;
  const auto ch = static_cast<unsigned char>(key.Char());
  return ch >= 0x20 && ch != 0x7F;
}

// Which pasted keys a host hands over, the same in every host: those of a
// paste that began while a field was being edited, for as long as that same
// field still is.
class PasteRule {
 public:
  void BeginField() {
    ++depth_;
    ++field_;
  }
  void EndField() {
    if (depth_ > 0) --depth_;
    ++field_;  // the field that ended takes no more of its paste
  }
  // A paste begins: it belongs to the field edited now, or to none.
  void BeginPaste() { pasteField_ = depth_ > 0 ? field_ : 0; }
  bool Wanted() const { return depth_ > 0 && pasteField_ == field_; }

 private:
  int depth_ = 0;
  unsigned field_ = 1;       // changes whenever a field begins or ends
  unsigned pasteField_ = 0;  // the field the paste under way belongs to; 0 for none
};

}  // namespace nixo
