// Small facts of the system, each found one way: the folder a path lies in,
// the monotonic clock, this process's environment, a terminal that hands
// keys over one at a time.
#pragma once

#include <termios.h>

#include <string>
#include <vector>

namespace nixo {

// The folder `path` lies in: what comes before its last "/" ("/" for a
// path right under the root, "." for a bare name).
std::string DirectoryOf(const std::string& path);

// Seconds on the monotonic clock, which no change of the time of day moves.
double MonotonicSeconds();

// This process's environment, entries NAME=value in order.
std::vector<std::string> ProcessEnvironment();

// `mode` with each key handed over as it is typed and none echoed: no line
// editing, no echo, a read that returns with the first byte. Whatever else
// a program changes of the mode is its own.
termios KeysOneAtATime(termios mode);

}  // namespace nixo
