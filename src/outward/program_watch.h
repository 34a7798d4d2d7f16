// Watching the owner's program from its start to its end: its output into
// the log, its time, and its process group stopped when it is done.
#pragma once

#include <sys/types.h>

#include <string>

#include "outward/hook_limits.h"
#include "outward/hook_log.h"
#include "posix/unique_fd.h"

namespace nixo {

// Watches `leader`, a child that leads a process group of its own, whose
// standard output and error are the pipe `output`. It has its time; then,
// or as soon as it ends, its group gets SIGTERM, and SIGKILL after the
// grace. The caller blocked SIGCHLD before it started the program, and is a
// subreaper, so that what the program leaves behind comes back to be
// reaped. Returns how it ended, for the log.
std::string WatchProgram(pid_t leader, UniqueFd output, HookLogWriter& log,
                         const std::string& event, const HookLimits& limits);

}  // namespace nixo
