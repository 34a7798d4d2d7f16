// The host: what the system needs of the machine around it. The keyboard, the
// clocks and the presenting of the text screen. The terminal host serves a
// real terminal; the scripted host serves tests from a script of keys and a
// virtual clock that runs only while the program waits.
#pragma once

#include <string>

#include "datetime/date_serial.h"
#include "screen/text_screen.h"

namespace nixo {

// A keystroke: one code page 437 character, or for a key without a character
// of its own (cursor and function keys) the character 0 and the PC scan code.
using Key = std::string;

// Thrown out of a wait when SIGTERM or SIGHUP asks the program to end, so
// that it unwinds, closes its files and gives the terminal back.
struct HostTerminated {
  int signal;
};

class Host {
 public:
  virtual ~Host() = default;

  // The key waiting, or "" when none is. Never blocks.
  virtual Key PollKey() = 0;
  // Waits for as long as it takes for one keystroke and returns it.
  virtual Key ReadKey() = 0;
  // Waits at most `seconds` for a keystroke and returns it (taken), or ""
  // when the time ran out first. Blocks; never spins.
  virtual Key WaitKey(double seconds) = 0;
  // Waits `seconds`; a keystroke ends the wait early and stays waiting to be
  // read by the next poll or read.
  virtual void Pause(double seconds) = 0;
  // Waits `seconds` without looking at the keyboard.
  virtual void Sleep(double seconds) = 0;

  // Seconds on a clock that only moves forward; waits are measured on it.
  virtual double Monotonic() = 0;
  // The local date and time in whole seconds.
  virtual DateSerial CurrentDateSerial() = 0;

  // Shows the screen now (hosts also do this by themselves before every wait).
  virtual void Present() = 0;
};

}  // namespace nixo
