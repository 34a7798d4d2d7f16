#include "outward/on_message.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <span>

#include "paths/dos_path.h"
#include "outward/hook_log.h"
#include "outward/hook_queue.h"
#include "outward/program_watch.h"
#include "posix/system_facts.h"
#include "posix/whole_io.h"
#include "store/desk_trust.h"
#include "text/shell_words.h"

namespace nixo {

namespace {

constexpr const char* kProgramName = "\\on-message";
constexpr const char* kLogName = "\\on-message.log";

// The variables of an event, in the order they are added.
constexpr const char* kVariables[] = {"NIXO_EVENT",   "NIXO_FROM",  "NIXO_COMPANY", "NIXO_PHONE",
                                      "NIXO_MESSAGE", "NIXO_URGENT", "NIXO_TIME",   "NIXO_OWNER",
                                      "NIXO_DESK",    "NIXO_NEW"};
// The variables of the details that some events add: NIXO's own
// environment passes none of them on to an event that has none.
constexpr const char* kDetailVariables[] = {"NIXO_PROMPT", "NIXO_IS_AT", "NIXO_RETURN",
                                            "NIXO_SIGNED_OUT", "NIXO_UID"};

// Everything a run needs, made before the first fork.
struct Run {
  std::string program, logPath, input, event;
  std::vector<std::string> environment;
  std::string notRun;  // why the program is not run, for the log
};

std::string Reason(int error) { return std::strerror(error); }

std::string VariableOf(const std::string& key) {
  std::string name = "NIXO_";
  for (const char c : key) name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

bool SetByEvents(const std::string& entry) {
  for (const auto& names : {std::span<const char* const>(kVariables),
                            std::span<const char* const>(kDetailVariables)}) {
    for (const char* name : names) {
      if (entry.rfind(std::string(name) + "=", 0) == 0) return true;
    }
  }
  return false;
}

std::string Seconds(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", s);
  return text;
}

EventKind KindOf(const std::string& event) {
  if (event == "message") return EventKind::kMessage;
  if (event == "notice") return EventKind::kNotice;
  return EventKind::kMustRun;
}

std::string WhyNotRun(Turn turn, const HookLimits& limits) {
  switch (turn) {
    case Turn::kGaveWay:
      return "more than " + std::to_string(limits.queueLength) +
             " events were waiting, and this was the oldest message";
    case Turn::kReplaced: return "a newer notice came while it waited";
    case Turn::kWaitedOut:
      return "it waited " + Seconds(limits.queueSeconds) + " s, and no run ended for it";
    case Turn::kRuns: break;
  }
  return "";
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
// can be stopped), the JSON on standard input, the pipe to the log as its
// output.
[[noreturn]] void StartProgram(Run& run, int input, int output) {
  ::setpgid(0, 0);
  ResetSignals();
  ::dup2(input, 0);
  ::dup2(output, 1);
  ::dup2(output, 2);
  ::close_range(3, ~0U, 0);
  // Checked again here and run through the descriptor checked: nobody can
  // put another program under the name in between.
  const std::string reason = RunProgramFile(run.program, {run.program}, run.environment);
  WriteAll(2, "cannot start " + Visible(run.program) + ": " + reason + "\n");
  ::_exit(127);
}

// The supervisor: no terminal, no descriptor of NIXO's; waits for a slot,
// runs the program, logs how it ended.
[[noreturn]] void Supervise(Run& run, const HookLimits& limits) {
  ResetSignals();
  ::close_range(0, ~0U, 0);
  const int null = ::open("/dev/null", O_RDWR);  // 0, 1 and 2 from here
  if (null != 0) ::_exit(1);
  ::dup2(null, 1);
  ::dup2(null, 2);
  ::signal(SIGPIPE, SIG_IGN);  // a program that never reads its input

  const UniqueFd log = OpenHookLog(run.logPath);
  const UniqueFd holds = OpenHookLog(run.logPath);  // its own open file: slot and place end with it
  if (!log || !holds) ::_exit(1);
  HookLogWriter writer(log.get(), limits.logBytes, limits.logLockSeconds);
  if (!run.notRun.empty()) {
    writer.Line(run.event + ": not run: " + run.notRun);
    ::_exit(0);
  }
  const Turn turn = AwaitSlot(log.get(), holds.get(), KindOf(run.event), limits);
  if (turn != Turn::kRuns) {
    writer.Line(run.event + ": not run: " + WhyNotRun(turn, limits));
    ::_exit(0);
  }

  // What the program leaves behind comes back here when its parent ends,
  // to be reaped and not to hold its group up.
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  sigset_t child;
  sigemptyset(&child);
  sigaddset(&child, SIGCHLD);
  ::sigprocmask(SIG_BLOCK, &child, nullptr);
  int input[2], output[2];
  if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) {
    writer.Line(run.event + ": not run: " + Reason(errno));
    ::_exit(1);
  }
  UniqueFd programInput(input[0]), toProgram(input[1]);
  UniqueFd fromProgram(output[0]), programOutput(output[1]);
  const pid_t pid = ::fork();
  if (pid == 0) StartProgram(run, programInput.get(), programOutput.get());
  if (pid < 0) {
    writer.Line(run.event + ": not run: " + Reason(errno));
    ::_exit(1);
  }
  ::setpgid(pid, pid);
  programInput.reset();
  programOutput.reset();
  WriteAll(toProgram.get(), run.input);
  toProgram.reset();
  writer.Line(run.event + ": " +
              WatchProgram(pid, std::move(fromProgram), writer, run.event, limits));
  ::_exit(0);
}

// Starts the supervisor, which runs the program or logs why not. NIXO's
// own process writes the log only when no supervisor can start, and then
// only at once: whoever holds the log's lock never holds NIXO up. What the
// log does not hear of is returned.
std::string Start(const OwnerEvent& event, const HookLimits& limits) {
  Run run;
  run.program = HostPath(DosName(event.dataDir, kProgramName));
  struct stat st{};
  if (::lstat(run.program.c_str(), &st) != 0) return "";  // the owner wants no program told
  run.logPath = HostPath(DosName(event.dataDir, kLogName));
  run.event = event.event;
  std::string logProblem;
  if (!OpenHookLog(run.logPath, &logProblem)) {
    return "on-message not run: on-message.log cannot be used: " + logProblem;
  }
  run.notRun = ProgramFileProblem(run.program);
  if (run.notRun.empty()) {
    run.environment = HookEnvironment(event, ProcessEnvironment());
    run.input = HookInput(event);
  }

  // The middle process makes a session of its own and leaves at once: the
  // supervisor it leaves behind has no terminal and is no child of NIXO's.
  const pid_t middle = ::fork();
  if (middle < 0) {
    const std::string reason = Reason(errno);
    const UniqueFd log = OpenHookLog(run.logPath);
    const std::string line = HookLine(event.event + ": not run: " + reason);
    if (log && AppendToHookLog(log.get(), line, limits.logBytes, 0)) return "";
    return "on-message not run: " + reason;
  }
  if (middle == 0) {
    ::setsid();
    if (::fork() == 0) Supervise(run, limits);
    ::_exit(0);
  }
  int status = 0;
  while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  return "";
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

OwnerEvent FailureEvent(const std::string& dataDir, const HeaderRecord& header,
                        const std::string& prompt, int newCount) {
  OwnerEvent e = LockoutEvent(dataDir, header, newCount);
  e.event = "failure";
  e.facts.time = IsoLocalTime(header.LastFailureTime());
  e.details = {{"prompt", OutwardText(prompt)}};
  return e;
}

OwnerEvent NoticeEvent(const std::string& dataDir, const HeaderRecord& header, DateSerial when,
                       unsigned uid, int newCount) {
  OwnerEvent e = LockoutEvent(dataDir, header, newCount);
  e.event = "notice";
  e.facts.time = IsoLocalTime(when);
  e.details = {{"is_at", OutwardText(TrimRight(header.NoticeWhere()))},
               {"return", OutwardText(TrimRight(header.NoticeReturn()))},
               {"signed_out", header.SignedOutForNixo() ? "yes" : "no"},
               {"uid", std::to_string(uid)}};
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
    if (!SetByEvents(entry)) env.push_back(entry);
  }
  for (std::size_t i = 0; i < std::size(kVariables); ++i) {
    env.push_back(std::string(kVariables[i]) + "=" + values[i]);
  }
  for (const auto& [key, text] : event.details) env.push_back(VariableOf(key) + "=" + text);
  return env;
}

std::string HookInput(const OwnerEvent& event) {
  const MessageFacts& f = event.facts;
  std::vector<JsonMember> members = {{"event", JsonString(event.event)},
                                     {"from", JsonString(f.from)},
                                     {"company", JsonString(f.company)},
                                     {"phone", JsonString(f.phone)},
                                     {"message", JsonString(f.message)},
                                     {"urgent", JsonString(f.urgent)},
                                     {"time", JsonString(f.time)},
                                     {"owner", JsonString(event.owner)},
                                     {"desk", JsonString(HostPath(event.dataDir))},
                                     {"new", std::to_string(event.newCount)}};
  for (const auto& [key, text] : event.details) members.emplace_back(key, JsonString(text));
  return JsonObject(members) + "\n";
}

std::string TellOwner(const OwnerEvent& event, const HookLimits& limits) {
  try {
    return Start(event, limits);
  } catch (...) {
    // Telling the owner is a courtesy: nothing of it may stop NIXO.
    return "";
  }
}

}  // namespace nixo
