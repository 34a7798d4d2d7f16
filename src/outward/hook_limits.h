// How far the owner's program may go: its time, its output, and how many
// runs of one desk there are at once.
#pragma once

#include <cstddef>

namespace nixo {

struct HookLimits {
  double runSeconds = 30;   // then SIGTERM to its process group
  double graceSeconds = 5;  // then SIGKILL; also what a program that ended
                            // gives what it left running
  int maxRuns = 4;          // runs of one desk at once
  int queueLength = 8;      // lockouts, wrong passwords and messages waiting
                            // for a run; past it the oldest message goes
  double queueSeconds = 300;            // the longest an event waits for a run
  double logLockSeconds = 1;            // the longest a line waits for the log's lock;
                                        // then it is dropped and counted
  std::size_t outputBytes = 64 * 1024;  // of one run's output; the rest is cut
  std::size_t logBytes = 256 * 1024;    // the log stays under this
};

}  // namespace nixo
