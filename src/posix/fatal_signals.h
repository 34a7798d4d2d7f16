// The way back for a program that has taken its terminal over, when a
// signal ends it at once: one from outside whose default action ends the
// process (SIGINT, SIGQUIT, SIGUSR1, SIGPIPE, SIGALRM and the rest), or a
// crash (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT from a failed assertion).
// The handler can reach only what was made ready for it in advance, and
// makes only async-signal-safe calls: it writes the prepared bytes, sets
// the terminal's saved modes, and then ends the program by the very signal
// with its default action (a core dump where that makes one), so that
// whoever waits for the program sees what ended it.
#pragma once

#include <termios.h>

#include <cstddef>
#include <memory>
#include <span>
#include <string_view>

namespace nixo {

class FatalSignals {
 public:
  // The most the prepared bytes may hold; more is cut off.
  static constexpr std::size_t kMaxBytes = 4096;

  // Catches every signal whose default action ends the process but those of
  // `takenElsewhere` (the program ends by them in its own way), those that
  // are ignored (as whoever started the program asked) and those that have
  // a handler already (a sanitizer's, whose report stays). The handlers run
  // on a stack of their own where the thread has none, so that a stack
  // overflow is caught too. Nothing is given back until Arm.
  // One of these at a time in a process: a signal handler reaches only
  // globals.
  explicit FatalSignals(std::span<const int> takenElsewhere);
  // Every disposition, and the signal stack, as they were.
  ~FatalSignals();
  FatalSignals(const FatalSignals&) = delete;
  FatalSignals& operator=(const FatalSignals&) = delete;

  // From now on a caught signal first writes `bytes` to `fd` and sets
  // `modes` on `terminal`, in this process only (not in a child forked
  // later) and only while its process group has `terminal` in the
  // foreground: a terminal the shell has taken back is the shell's.
  // A write the terminal does not take at once is dropped, and the bytes
  // waiting before it with it, so that the way back goes first.
  void Arm(int fd, std::string_view bytes, int terminal, const termios& modes);
  // Nothing to give back any more.
  void Disarm();

 private:
  std::unique_ptr<char[]> stack_;  // the handlers' stack, where this set it
};

}  // namespace nixo
