#include "outward/on_message.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "dos/dos_path.h"
#include "store/desk_trust.h"

namespace nixo {

namespace {

constexpr const char* kProgramName = "\\on-message";
constexpr const char* kLogName = "\\on-message.log";

// Bytes of the log file that the runs lock (open-file-description locks,
// which end with the supervisor however it ends): whoever trims the log holds
// the first meanwhile, and each run holds one slot after it.
constexpr off_t kTrimByte = 0;
constexpr off_t kFirstSlot = 1;

// The variables of an event, in the order they are added.
constexpr const char* kVariables[] = {"NIXO_EVENT",   "NIXO_FROM",  "NIXO_COMPANY", "NIXO_PHONE",
                                      "NIXO_MESSAGE", "NIXO_URGENT", "NIXO_TIME",   "NIXO_OWNER",
                                      "NIXO_DESK",    "NIXO_NEW"};

// Everything a run needs, made before the first fork.
struct Run {
  std::string program, logPath, input, event;
  std::vector<std::string> environment;
};

std::string Reason(int error) { return std::strerror(error); }

bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += static_cast<std::size_t>(put);
  }
  return true;
}

// The log, opened to append: never through a link, never anything but a
// regular file (a FIFO planted there must not hold the run up).
int OpenLog(const std::string& path) {
  const int fd = ::open(path.c_str(),
                        O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

bool LockByte(int fd, off_t at, bool wait) {
  struct flock lock{};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = at;
  lock.l_len = 1;
  int r;
  do {
    r = ::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock);
  } while (r != 0 && errno == EINTR);
  return r == 0;
}

void UnlockByte(int fd, off_t at) {
  struct flock lock{};
  lock.l_type = F_UNLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = at;
  lock.l_len = 1;
  ::fcntl(fd, F_OFD_SETLK, &lock);
}

void LogLine(int log, const std::string& text) {
  WriteAll(log, IsoLocalTime(std::time(nullptr)) + " on-message: " + text + "\n");
}

// Past `limit` bytes the log keeps its newer half, from a line's start.
void TrimLog(int log, std::size_t limit) {
  LockByte(log, kTrimByte, true);
  struct stat st{};
  if (::fstat(log, &st) == 0 && static_cast<std::size_t>(st.st_size) > limit) {
    std::string tail(limit / 2, '\0');
    const off_t from = st.st_size - static_cast<off_t>(tail.size());
    const ssize_t got = ::pread(log, tail.data(), tail.size(), from);
    if (got > 0) {
      tail.resize(static_cast<std::size_t>(got));
      const std::size_t line = tail.find('\n');
      tail.erase(0, line == std::string::npos ? 0 : line + 1);
      if (::ftruncate(log, 0) == 0) WriteAll(log, tail);
    }
  }
  UnlockByte(log, kTrimByte);
}

void AppendToLog(const std::string& logPath, const HookLimits& limits, const std::string& text) {
  const int log = OpenLog(logPath);
  if (log < 0) return;
  TrimLog(log, limits.logBytes);
  LogLine(log, text);
  ::close(log);
}

double Monotonic() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Waits up to `seconds` for `pid` to end, asleep in the kernel until a child
// ends or the time is up (SIGCHLD is blocked, so it waits to be taken).
bool WaitFor(pid_t pid, double seconds, int& status) {
  const double deadline = Monotonic() + seconds;
  sigset_t child;
  sigemptyset(&child);
  sigaddset(&child, SIGCHLD);
  for (;;) {
    const pid_t ended = ::waitpid(pid, &status, WNOHANG);
    if (ended == pid) return true;
    if (ended < 0 && errno != EINTR) {
      status = 0;
      return true;
    }
    const double left = deadline - Monotonic();
    if (left <= 0) return false;
    timespec wait{};
    wait.tv_sec = static_cast<time_t>(left);
    wait.tv_nsec = static_cast<long>((left - std::floor(left)) * 1e9);
    ::sigtimedwait(&child, nullptr, &wait);
  }
}

std::string EndOf(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    return "ended by signal " + std::to_string(WTERMSIG(status)) + " (" +
           ::strsignal(WTERMSIG(status)) + ")";
  }
  return "ended";
}

// Gives the program its time, then SIGTERM, then SIGKILL, to its whole
// process group; tells how it ended.
std::string AwaitProgram(pid_t pid, const HookLimits& limits) {
  int status = 0;
  if (WaitFor(pid, limits.runSeconds, status)) return EndOf(status);
  ::kill(-pid, SIGTERM);
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%g", limits.runSeconds);
  const std::string late = std::string("still running after ") + seconds + " s: ";
  if (WaitFor(pid, limits.graceSeconds, status)) return late + "SIGTERM sent, " + EndOf(status);
  ::kill(-pid, SIGKILL);
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return late + "SIGTERM and SIGKILL sent, " + EndOf(status);
}

// Default dispositions and an empty mask: NIXO's own handlers and blocked
// signals are not the supervisor's nor the program's.
void ResetSignals() {
  for (int s = 1; s < NSIG; ++s) {
    if (s != SIGKILL && s != SIGSTOP) ::signal(s, SIG_DFL);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

// In the program's own process: its own process group (so the whole of it
// can be stopped), the JSON on standard input, the log as its output.
[[noreturn]] void StartProgram(Run& run, int input, int log) {
  ::setpgid(0, 0);
  ResetSignals();
  ::dup2(input, 0);
  ::dup2(log, 1);
  ::dup2(log, 2);
  ::close_range(3, ~0U, 0);
  // Checked again here and run through the descriptor checked: nobody can
  // put another program under the name in between.
  const std::string reason = RunProgramFile(run.program, {run.program}, run.environment);
  WriteAll(2, "cannot start " + Visible(run.program) + ": " + reason + "\n");
  ::_exit(127);
}

// The supervisor: no terminal, no descriptor of NIXO's; takes a slot, runs
// the program, logs how it ended.
[[noreturn]] void Supervise(Run& run, const HookLimits& limits) {
  ResetSignals();
  ::close_range(0, ~0U, 0);
  const int null = ::open("/dev/null", O_RDWR);  // 0, 1 and 2 from here
  if (null != 0) ::_exit(1);
  ::dup2(null, 1);
  ::dup2(null, 2);
  ::signal(SIGPIPE, SIG_IGN);  // a program that never reads its input

  const int log = OpenLog(run.logPath);
  const int slots = OpenLog(run.logPath);  // its own open file: the slot ends with it
  if (log < 0 || slots < 0) ::_exit(1);
  bool slot = false;
  for (int i = 0; i < limits.maxRuns && !slot; ++i) slot = LockByte(slots, kFirstSlot + i, false);
  if (!slot) {
    LogLine(log, run.event + ": not run: " + std::to_string(limits.maxRuns) +
                     " runs are still going");
    ::_exit(0);
  }
  TrimLog(log, limits.logBytes);

  sigset_t child;
  sigemptyset(&child);
  sigaddset(&child, SIGCHLD);
  ::sigprocmask(SIG_BLOCK, &child, nullptr);
  int input[2];
  if (::pipe2(input, O_CLOEXEC) != 0) {
    LogLine(log, run.event + ": not run: " + Reason(errno));
    ::_exit(1);
  }
  const pid_t pid = ::fork();
  if (pid == 0) StartProgram(run, input[0], log);
  if (pid < 0) {
    LogLine(log, run.event + ": not run: " + Reason(errno));
    ::_exit(1);
  }
  ::setpgid(pid, pid);
  ::close(input[0]);
  WriteAll(input[1], run.input);
  ::close(input[1]);
  LogLine(log, run.event + ": " + AwaitProgram(pid, limits));
  TrimLog(log, limits.logBytes);
  ::_exit(0);
}

std::vector<std::string> OwnEnvironment() {
  std::vector<std::string> entries;
  for (char** e = ::environ; *e != nullptr; ++e) entries.emplace_back(*e);
  return entries;
}

void Start(const OwnerEvent& event, const HookLimits& limits) {
  Run run;
  run.program = HostPath(DosName(event.dataDir, kProgramName));
  struct stat st{};
  if (::lstat(run.program.c_str(), &st) != 0) return;  // the owner wants no program told
  run.logPath = HostPath(DosName(event.dataDir, kLogName));
  run.event = event.event;
  const std::string problem = ProgramFileProblem(run.program);
  if (!problem.empty()) {
    AppendToLog(run.logPath, limits, event.event + ": not run: " + problem);
    return;
  }
  run.environment = HookEnvironment(event, OwnEnvironment());
  run.input = HookInput(event);

  // The middle process makes a session of its own and leaves at once: the
  // supervisor it leaves behind has no terminal and is no child of NIXO's.
  const pid_t middle = ::fork();
  if (middle < 0) {
    AppendToLog(run.logPath, limits, event.event + ": not run: " + Reason(errno));
    return;
  }
  if (middle == 0) {
    ::setsid();
    if (::fork() == 0) Supervise(run, limits);
    ::_exit(0);
  }
  int status = 0;
  while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

OwnerEvent MessageEvent(const std::string& dataDir, const HeaderRecord& header,
                        const MessageRecord& message, int newCount) {
  OwnerEvent e;
  e.event = "message";
  e.facts = FactsOfMessage(message);
  e.owner = OwnerOf(header);
  e.dataDir = dataDir;
  e.newCount = newCount;
  return e;
}

OwnerEvent LockoutEvent(const std::string& dataDir, const HeaderRecord& header, int newCount) {
  OwnerEvent e;
  e.event = "lockout";
  e.facts.time = IsoLocalTime(header.AccessTime());
  e.owner = OwnerOf(header);
  e.dataDir = dataDir;
  e.newCount = newCount;
  return e;
}

std::vector<std::string> HookEnvironment(const OwnerEvent& event,
                                         const std::vector<std::string>& own) {
  const MessageFacts& f = event.facts;
  const std::string values[] = {event.event, f.from,     f.company,   f.phone,
                                f.message,   f.urgent,   f.time,      event.owner,
                                HostPath(event.dataDir), std::to_string(event.newCount)};
  std::vector<std::string> env;
  for (const std::string& entry : own) {
    bool ours = false;
    for (const char* name : kVariables) {
      if (entry.rfind(std::string(name) + "=", 0) == 0) ours = true;
    }
    if (!ours) env.push_back(entry);
  }
  for (std::size_t i = 0; i < std::size(kVariables); ++i) {
    env.push_back(std::string(kVariables[i]) + "=" + values[i]);
  }
  return env;
}

std::string HookInput(const OwnerEvent& event) {
  const MessageFacts& f = event.facts;
  return JsonObject({{"event", JsonString(event.event)},
                     {"from", JsonString(f.from)},
                     {"company", JsonString(f.company)},
                     {"phone", JsonString(f.phone)},
                     {"message", JsonString(f.message)},
                     {"urgent", JsonString(f.urgent)},
                     {"time", JsonString(f.time)},
                     {"owner", JsonString(event.owner)},
                     {"desk", JsonString(HostPath(event.dataDir))},
                     {"new", std::to_string(event.newCount)}}) +
         "\n";
}

void TellOwner(const OwnerEvent& event, const HookLimits& limits) {
  try {
    Start(event, limits);
  } catch (...) {
    // Telling the owner is a courtesy: nothing of it may stop NIXO.
  }
}

}  // namespace nixo
