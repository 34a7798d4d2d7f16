/*
 * Answers small questions about paths, time, environment and terminal mode, keeping no state
 * between calls; the mode is changed in a copy, which the caller must apply.
 */
#include "posix/system_facts.h"

#include <time.h>
#include <unistd.h>

namespace nixo {

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // A slash at 0, as in "/etc", needs its own case: substr(0, 0) would be empty.
  return slash == 0 ? "/" : path.substr(0, slash);
}

double MonotonicSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

std::vector<std::string> ProcessEnvironment() {
  std::vector<std::string> entries;
  for (char** e = ::environ; *e != nullptr; ++e) entries.emplace_back(*e);
  return entries;
}

termios KeysOneAtATime(termios mode) {
  mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  return mode;
}

}  // namespace nixo
