#include "outward/program_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "outward/hook_log.h"
#include "posix/system_facts.h"

namespace nixo {

namespace {

// How often a group whose members are not all children of ours is looked
// at while it is given its grace.
constexpr double kLookAgain = 0.05;

struct Watch {
  pid_t leader;
  UniqueFd output;   // none once it is closed
  UniqueFd signals;  // SIGCHLD, as a descriptor to wait on
  HookLogWriter& log;
  const std::string& event;
  const HookLimits& limits;
  RunOutput lines;
  bool leaderEnded = false;
  bool leaderReaped = false;
  siginfo_t end{};  // how the leader ended
};

// Reads what the program wrote once; false when there was nothing to read.
// Past the cut it is still read, and dropped, so that the program never
// waits on a full pipe.
bool Pump(Watch& w) {
  char buffer[64 * 1024];
  ssize_t got;
  do {
    got = ::read(w.output.get(), buffer, sizeof buffer);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return false;
  if (got == 0) {
    w.log.Append(w.lines.Finish());
    w.output.reset();
    return false;
  }
  const bool wasCut = w.lines.Cut();
  w.log.Append(w.lines.Take({buffer, static_cast<std::size_t>(got)}));
  if (w.lines.Cut() && !wasCut) {
    w.log.Line(w.event + ": output cut: only the first " + std::to_string(w.limits.outputBytes) +
               " bytes of a run are kept");
  }
  return true;
}

// Reaps the children that ended: the program, and what it left behind,
// which comes back to this subreaper. The leader is left unreaped until
// `mayReapLeader`: while its pid is held, its group's number cannot pass to
// a process that has nothing to do with it.
void Reap(Watch& w, bool mayReapLeader) {
  for (;;) {
    siginfo_t info{};
    if (::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == 0) return;
    if (info.si_pid == w.leader) {
      if (!w.leaderEnded) w.end = info;
      w.leaderEnded = true;
      if (!mayReapLeader) return;
      w.leaderReaped = true;
    }
    ::waitpid(info.si_pid, nullptr, 0);
  }
}

bool GroupGone(const Watch& w) { return w.leaderReaped && ::kill(-w.leader, 0) != 0; }

// Reads the output and reaps until `done` holds or the deadline passes.
// A child's end wakes it at once; other ends only at the next look.
template <class Done>
bool Await(Watch& w, double deadline, bool mayReapLeader, Done done) {
  for (;;) {
    Reap(w, mayReapLeader);
    if (done()) return true;
    const double left = deadline - MonotonicSeconds();
    if (left <= 0) return false;
    pollfd fds[2] = {{w.signals.get(), POLLIN, 0}, {w.output.get(), POLLIN, 0}};
    const double wait = mayReapLeader ? std::min(left, kLookAgain) : left;
    ::poll(fds, 2, static_cast<int>(std::ceil(std::min(wait, 3600.0) * 1000)));
    if (fds[0].revents != 0) {
      signalfd_siginfo taken;
      while (::read(w.signals.get(), &taken, sizeof taken) > 0) {
      }
    }
    if (fds[1].revents != 0) Pump(w);
  }
}

// SIGTERM or SIGKILL to the program's group, and to the leader itself
// while it is unreaped (it might have moved to another group).
void Signal(const Watch& w, int signal) {
  ::kill(-w.leader, signal);
  if (!w.leaderReaped) ::kill(w.leader, signal);
}

std::string EndOf(const siginfo_t& end) {
  if (end.si_code == CLD_EXITED) return "exit status " + std::to_string(end.si_status);
  if (end.si_code == CLD_KILLED || end.si_code == CLD_DUMPED) {
    return "ended by signal " + std::to_string(end.si_status) + " (" + ::strsignal(end.si_status) +
           ")";
  }
  return "ended";
}

std::string Seconds(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", s);
  return text;
}

}  // namespace

std::string WatchProgram(pid_t leader, UniqueFd output, HookLogWriter& log,
                         const std::string& event, const HookLimits& limits) {
  sigset_t child;
  sigemptyset(&child);
  sigaddset(&child, SIGCHLD);
  const int pipe = output.get();
  Watch w{leader,
          std::move(output),
          UniqueFd(::signalfd(-1, &child, SFD_NONBLOCK | SFD_CLOEXEC)),
          log,
          event,
          limits,
          RunOutput(std::min(limits.outputBytes, limits.logBytes / 4))};
  ::fcntl(pipe, F_SETFL, ::fcntl(pipe, F_GETFL) | O_NONBLOCK);

  const bool inTime =
      Await(w, MonotonicSeconds() + limits.runSeconds, false, [&] { return w.leaderEnded; });
  // Whether it ended or not, its group is stopped now; until the leader is
  // reaped, its pid holds the group's number.
  Signal(w, SIGTERM);
  bool killed = false;
  if (!Await(w, MonotonicSeconds() + limits.graceSeconds, true, [&] { return GroupGone(w); })) {
    // Members are left, so the number is still theirs.
    Signal(w, SIGKILL);
    killed = true;
    Await(w, MonotonicSeconds() + limits.graceSeconds, true, [&] { return GroupGone(w); });
    while (!w.leaderReaped) {
      Await(w, MonotonicSeconds() + 3600, true, [&] { return w.leaderReaped; });
    }
  }
  while (w.output && !w.lines.Cut() && Pump(w)) {
  }
  if (w.output) {
    w.log.Append(w.lines.Finish());
    w.output.reset();
  }
  w.signals.reset();

  if (inTime) {
    return EndOf(w.end) +
           (killed ? "; what it left running outlived SIGTERM: SIGKILL sent" : "");
  }
  const std::string late = "still running after " + Seconds(limits.runSeconds) + " s: ";
  return late + (killed ? "SIGTERM and SIGKILL sent, " : "SIGTERM sent, ") + EndOf(w.end);
}

}  // namespace nixo
