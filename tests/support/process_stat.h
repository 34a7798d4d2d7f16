// What /proc tells of a running process, for tests that look at how a
// program waits: its state, and the CPU time it has used.
#pragma once

#include <sys/types.h>

namespace nixo::testing {

// The state letter of /proc/PID/stat (R running, S sleeping, T stopped),
// or '?' when the process is not there.
char ProcessState(pid_t pid);

// The CPU time, user and system, the process has used so far, in clock
// ticks (sysconf(_SC_CLK_TCK) a second); -1 when it is not there.
long CpuTicks(pid_t pid);

}  // namespace nixo::testing
