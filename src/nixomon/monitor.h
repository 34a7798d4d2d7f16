// NIXOMON: run from the command line, it reads the data file and either
// starts NIXO again in its own place (the owner left a sign-out notice set)
// or reports the new messages with a beep.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace nixo {

// What NIXOMON needs of the machine besides its output. Tests put stand-ins
// here; TerminalMonitorHost gives the real ones.
struct MonitorHost {
  // Waits up to `seconds`; a keystroke ends the wait early and stays to be
  // read by whatever runs next.
  std::function<void(double seconds)> pause;
  // Runs the program file `path` with no arguments in this process's place.
  // Returns only when that failed, with the reason.
  std::function<std::string(const std::string& path)> runInPlace;
};

// The pause on standard input (only when it is a terminal) and RunInPlace.
MonitorHost TerminalMonitorHost();

// Replaces this process with the program file `path`, started with no
// arguments (its path as argv[0]) and the same environment, after the
// checks of OpenProgramFile: what runs is the very file that was checked.
// Returns only when that failed, with the reason.
std::string RunInPlace(const std::string& path);

// Waits up to `seconds` for a keystroke on the terminal on standard input,
// without reading it; returns at once when standard input is not a terminal.
void PauseForKeystroke(double seconds);

// Runs NIXOMON from its first step to its last with the environment
// `environment` (entries NAME=value, in order), writing its lines to `out`.
// Returns the exit status: 0 on every path of its own, 1 when the desk is
// not trusted (a folder or data file others may change), the data file
// cannot be read, or NIXO's program file may not or cannot be started;
// every failure is told on `out` too, as "NIXO: " and its text.
int RunMonitor(const std::vector<std::string>& environment, std::ostream& out,
               const MonitorHost& host);

}  // namespace nixo
