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
  int queueLength = 8;      // events waiting for a run; past it the oldest
                            // message goes (never any other event)
  std::size_t outputBytes = 64 * 1024;  // of one run's output; the rest is cut
  std::size_t logBytes = 256 * 1024;    // the log stays under this
};

}  // namespace nixo
