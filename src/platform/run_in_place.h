// Starting another program in place of this one.
#pragma once

#include <string>

namespace nixo {

// Replaces this process with the program at `hostPath`, started with no
// arguments (its name as argv[0]) and the same environment. Returns only when
// that failed, with the reason.
std::string RunInPlace(const std::string& hostPath);

}  // namespace nixo
