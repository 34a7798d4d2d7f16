#include "posix/fatal_signals.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <string>

#include <gtest/gtest.h>

namespace nixo {
namespace {

constexpr std::string_view kWayBack = "\x1b[?1049l way back";

// How a child that sent itself SIGUSR1 ended, and what it wrote.
struct Ending {
  int status = -1;
  std::string written;
};

struct Case {
  const char* name;
  bool ignoredBefore;  // SIGUSR1 ignored by whoever started the program
  bool takenElsewhere;  // SIGUSR1 among the signals the program takes itself
  bool disarmed;
  bool fromForkedChild;  // the signal comes to a child forked after Arm
  bool writes;
  bool endsBySignal;
};

// Runs `c` in a child of its own, with a pipe for its terminal (modes cannot
// be set on it, and it has no foreground group to lose).
Ending RunInAChild(const Case& c) {
  std::array<int, 2> ends{};
  EXPECT_EQ(::pipe(ends.data()), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ends[0]);
    if (c.ignoredBefore) ::signal(SIGUSR1, SIG_IGN);
    std::array<int, 1> elsewhere = {SIGUSR1};
    FatalSignals fatal(c.takenElsewhere ? std::span<const int>(elsewhere) : std::span<const int>());
    fatal.Arm(ends[1], kWayBack, ends[1], termios{});
    if (c.disarmed) fatal.Disarm();
    if (c.fromForkedChild) {
      const pid_t child = ::fork();
      if (child != 0) {
        int status = 0;
        ::waitpid(child, &status, 0);
        ::_exit(WIFSIGNALED(status) ? 100 + WTERMSIG(status) : 1);
      }
    }
    ::raise(SIGUSR1);
    ::_exit(0);
  }
  ::close(ends[1]);
  Ending ending;
  char buffer[256];
  for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;) {
    ending.written.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(ends[0]);
  ::waitpid(pid, &ending.status, 0);
  return ending;
}

// The way back is written by the process that armed it, for a signal that
// nothing else took; the signal then ends it as if it had not been caught.
TEST(FatalSignals, WriteTheWayBackThenEndByTheSignal) {
  const Case kCases[] = {
      {"caught", false, false, false, false, true, true},
      {"ignored before", true, false, false, false, false, false},
      {"taken elsewhere", false, true, false, false, false, true},
      {"disarmed", false, false, true, false, false, true},
      {"in a child forked later", false, false, false, true, false, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Ending ending = RunInAChild(c);
    EXPECT_EQ(ending.written, c.writes ? std::string(kWayBack) : "");
    if (!c.endsBySignal) {
      EXPECT_TRUE(WIFEXITED(ending.status) && WEXITSTATUS(ending.status) == 0) << ending.status;
    } else if (c.fromForkedChild) {
      EXPECT_TRUE(WIFEXITED(ending.status) && WEXITSTATUS(ending.status) == 100 + SIGUSR1)
          << ending.status;
    } else {
      EXPECT_TRUE(WIFSIGNALED(ending.status) && WTERMSIG(ending.status) == SIGUSR1)
          << ending.status;
    }
  }
}

// Once it ends, every disposition and the signal stack are as they were.
TEST(FatalSignals, LeaveTheDispositionsAndTheStackAsFound) {
  stack_t before{};
  ASSERT_EQ(::sigaltstack(nullptr, &before), 0);
  {
    FatalSignals fatal({});
    struct sigaction during{};
    ::sigaction(SIGQUIT, nullptr, &during);
    EXPECT_NE(during.sa_handler, SIG_DFL);
  }
  struct sigaction after{};
  ::sigaction(SIGQUIT, nullptr, &after);
  EXPECT_EQ(after.sa_handler, SIG_DFL);
  stack_t now{};
  ASSERT_EQ(::sigaltstack(nullptr, &now), 0);
  EXPECT_EQ(now.ss_flags, before.ss_flags);
  EXPECT_EQ(now.ss_sp, before.ss_sp);
}

}  // namespace
}  // namespace nixo
