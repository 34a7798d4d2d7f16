// A program on a pseudo-terminal of its own: the terminal is its
// controlling terminal and all three of its standard streams, and the test
// holds the other side, reads every byte written and types keys.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <optional>
#include <string>
#include <vector>

namespace nixo::testing {

class PtyTerminal {
 public:
  // Runs argv[0] with `environment` (the test's own when none is given) on
  // a terminal of rows x columns (0 x 0: one that tells no size, as a serial
  // line). Standard error goes to the file `errorPath` when one is given, as
  // under a service manager that sends it to its journal.
  explicit PtyTerminal(const std::vector<std::string>& argv,
                       const std::optional<std::vector<std::string>>& environment = std::nullopt,
                       int rows = 25, int columns = 80, const std::string& errorPath = "");
  // A program still running is killed.
  ~PtyTerminal();
  PtyTerminal(const PtyTerminal&) = delete;
  PtyTerminal& operator=(const PtyTerminal&) = delete;

  void Send(const std::string& keys);

  // Reads until what came after the last text waited for (or the last
  // mark) holds `text`; false after 20 s or once the program has ended
  // without it.
  bool WaitFor(const std::string& text);
  // Reads until the program has written nothing for `quietMs`: a screen
  // program writes its update at once when it is about to wait for a key.
  void Settle(int quietMs = 150);

  // Everything written so far, and what came after the last Mark().
  const std::string& output() const { return output_; }
  void Mark() { mark_ = seen_ = output_.size(); }
  std::string SinceMark() const { return output_.substr(mark_); }

  pid_t pid() const { return pid_; }

  // The raw wait status once the program has ended, with all it wrote read;
  // a program still running after 20 s is killed.
  int Wait();

  // The test keeps the program's side open too: the terminal's modes, and
  // input the program left unread, can be looked at after it has ended.
  int slave() const { return slave_; }
  termios Modes() const;
  // The modes the terminal had before the program started.
  const termios& StartModes() const { return startModes_; }

 private:
  // Reads what comes within `ms`; false when nothing came.
  bool ReadSome(int ms);
  bool Ended();

  int master_ = -1;
  int slave_ = -1;
  pid_t pid_ = -1;
  int status_ = -1;
  std::string output_;
  std::size_t seen_ = 0;
  std::size_t mark_ = 0;
  termios startModes_{};
};

}  // namespace nixo::testing
