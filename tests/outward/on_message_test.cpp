#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../access/access_fixture.h"
#include "../messages/message_desk.h"
#include "as_user.h"
#include "hook_files.h"
#include "messages/messages.h"
#include "outward/hook_queue.h"
#include "outward/on_message.h"

namespace nixo::testing {
namespace {

// A zone of its own, so that times show one known offset.
void UseZone(const char* zone) {
  ::setenv("TZ", zone, 1);
  ::tzset();
}

// Records the environment (NUL-separated) and standard input, then marks
// the run done: EVENT.env, EVENT.stdin and EVENT.done, each event its own.
const char* const kRecorder =
    "env -0 > \"$NIXO_DESK/$NIXO_EVENT.env\"\n"
    "cat > \"$NIXO_DESK/$NIXO_EVENT.stdin\"\n"
    "echo done > \"$NIXO_DESK/$NIXO_EVENT.done\"";

// Splits the dump at its NULs, not at line ends, because a value such as NIXO_MESSAGE may hold
// newlines itself. Wait for the event's .done file first: the recorder writes it last, so the dump
// is complete by then. A missing dump reads as empty and gives no entries.
std::vector<std::string> RecordedEnvironment(const std::string& dir, const std::string& event) {
  std::vector<std::string> entries;
  const std::string all = ReadText(dir + "/" + event + ".env");
  for (std::size_t at = 0; at < all.size();) {
    const std::size_t end = all.find('\0', at);
    // For "A=1\0B=2\0" the first round takes bytes 0 to 2 and goes on at 4, the second ends at 8,
    // the size. Without a last NUL, `end - at` is still past the end, and substr stops at the end
    // of the text.
    entries.push_back(all.substr(at, end - at));
    at = end == std::string::npos ? all.size() : end + 1;
  }
  return entries;
}

// Every entry of `env` that sets `name`.
std::vector<std::string> Values(const std::vector<std::string>& env, const std::string& name) {
  std::vector<std::string> values;
  for (const std::string& e : env) {
    // The "=" keeps a longer name that begins with `name` from matching. Every match is kept, so a
    // caller can tell a variable set twice from one set once, and one set empty from one not set.
    if (e.rfind(name + "=", 0) == 0) values.push_back(e.substr(name.size() + 1));
  }
  return values;
}

class OnMessageTest : public MessageDesk {
 protected:
  std::string Path(const std::string& name) const { return temp.dir() + "/" + name; }
  // Each text is followed by Enter, so an empty text leaves its item blank.
  void Fill(const std::vector<std::string>& texts) {
    for (const std::string& t : texts) host.Type(t).Enter();
  }
  // One message with every item filled, code page 437 letters, a quote and
  // a backslash among them; then the visit ends.
  void TakeFullMessage() {
    // The empty text is a blank line after two message lines; it must not show up as a trailing
    // newline in NIXO_MESSAGE.
    Fill({"Zoë Dupré"_cp, "Café Ltd"_cp, "+33 \"1\" \\ 2", "Rappelez-moi à 15h"_cp,
          "Merci ½"_cp, "", "Oui"});
    // A finishes the form and brings up the next one; Enter on that blank form ends the visit.
    host.Key("A").Enter();
    ASSERT_TRUE(Run(TakeMessage));
  }
};

TEST_F(OnMessageTest, ARecordingProgramGetsEveryItemInItsEnvironmentAndAsJson) {
  // In a POSIX zone the sign counts westward, so XYZ-5:30 lies east of Greenwich and shows as
  // +05:30.
  UseZone("XYZ-5:30");
  ::setenv("NIXO_FROM", "stale", 1);  // NIXO's own environment goes with it, but not this
  ::setenv("NIXO_TEST_KEPT", "yes", 1);
  WriteProgram(Path("on-message"), kRecorder);
  Open();
  TakeFullMessage();
  ::unsetenv("NIXO_FROM");
  ::unsetenv("NIXO_TEST_KEPT");
  ASSERT_TRUE(WaitForText(Path("message.done")));

  const std::vector<std::string> env = RecordedEnvironment(temp.dir(), "message");
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"NIXO_EVENT", "message"},
      {"NIXO_FROM", "Zoë Dupré"},
      {"NIXO_COMPANY", "Café Ltd"},
      {"NIXO_PHONE", "+33 \"1\" \\ 2"},
      {"NIXO_MESSAGE", "Rappelez-moi à 15h\nMerci ½"},
      {"NIXO_URGENT", "Oui"},
      {"NIXO_TIME", "2026-12-20T10:00:00+05:30"},
      {"NIXO_OWNER", "Demo Owner"},
      {"NIXO_DESK", temp.dir()},
      {"NIXO_NEW", "1"},
      {"NIXO_TEST_KEPT", "yes"},
  };
  // Comparing with a list of one also proves that the name is set just once: a stale NIXO_FROM
  // passed on beside the new one would give two values.
  for (const auto& [name, value] : expected) {
    EXPECT_EQ(Values(env, name), std::vector<std::string>{value}) << name;
  }
  EXPECT_EQ(ReadText(Path("message.stdin")),
            "{\"event\":\"message\",\"from\":\"Zoë Dupré\",\"company\":\"Café Ltd\","
            "\"phone\":\"+33 \\\"1\\\" \\\\ 2\",\"message\":\"Rappelez-moi à 15h\\nMerci ½\","
            "\"urgent\":\"Oui\",\"time\":\"2026-12-20T10:00:00+05:30\",\"owner\":\"Demo Owner\","
            "\"desk\":\"" + temp.dir() + "\",\"new\":1}\n");
  // The exit status can be known only after the program has ended, thus later than its .done file,
  // so this needs a wait of its own.
  EXPECT_TRUE(WaitForText(Path("on-message.log"), "message: exit status 0"));
}

TEST_F(OnMessageTest, TheNextFormComesAtOnceWhileTheProgramStillRunsDetached) {
  // The program sleeps far longer than the visit takes. If TakeMessage waited for it, `finished`
  // would exist by the time it is looked for.
  WriteProgram(Path("on-message"),
               "echo $$ >> \"$NIXO_DESK/pids\"\nsleep 60\ntouch \"$NIXO_DESK/finished\"");
  Open();
  Fill({"Ann", "", "", "", ""});
  host.Key("A");
  Fill({"Bob", "", "", "", ""});
  host.Key("A").Enter();
  ASSERT_TRUE(Run(TakeMessage));

  EXPECT_EQ(temp.Header().LastRecord(), 3);
  EXPECT_FALSE(Exists(Path("finished")));
  // Nothing of it is a child of NIXO's: no zombie to reap, nothing to wait for.
  int status = 0;
  errno = 0;
  // With WNOHANG, waitpid gives 0 while a child still runs and a pid for a zombie. Only a process
  // with no children at all gets -1 with ECHILD.
  EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);

  // Both runs go on by themselves and write their pid.
  for (int i = 0; i < 1000 && std::ranges::count(ReadText(Path("pids")), '\n') < 2; ++i) {
    ::usleep(10000);
  }
  std::istringstream pids(ReadText(Path("pids")));
  int runs = 0;
  // The number written is the shell's own pid, which also names its process group. The negative
  // pid in the kill reaches the whole group, so that the sleeps do not outlive the test.
  for (pid_t pid; pids >> pid; ++runs) {
    EXPECT_NE(::getsid(pid), ::getsid(0)) << "in a session of its own";
    ::kill(-pid, SIGKILL);
  }
  EXPECT_EQ(runs, 2);
}

TEST_F(OnMessageTest, AFailingProgramLeavesTheSameStoredMessageAndItsEndIsLogged) {
  TestDesk<> plain;  // the same visit on a desk without the program
  for (const char* t : {"Ann", "Acme", "", "Call", "", "Yes"}) plain.host.Type(t).Enter();
  plain.host.Key("A").Enter();
  Desk& plainDesk = plain.Open();
  TakeMessage(plain.OpenedUi(), plainDesk);
  WriteProgram(Path("on-message"), "cat > /dev/null\necho 'no mail today' >&2\nexit 3");
  Open();
  Fill({"Ann", "Acme", "", "Call", "", "Yes"});
  host.Key("A").Enter();
  ASSERT_TRUE(Run(TakeMessage));

  ASSERT_TRUE(WaitForText(Path("on-message.log"), "message: exit status 3"));
  EXPECT_NE(ReadText(Path("on-message.log")).find("no mail today\n"), std::string::npos);
  EXPECT_EQ(temp.FileBytes(), plain.temp.FileBytes());
}

TEST_F(OnMessageTest, AProgramOthersCanWriteIsNotRunAndTheLogSaysWhy) {
  const std::string program = Path("on-message");
  WriteProgram(program, "echo \"$NIXO_NEW\" >> \"$NIXO_DESK/runs\"", 0777);
  Open();
  Fill({"Ann", "", "", "", ""});
  host.Key("A");
  ASSERT_FALSE(Run(TakeMessage));  // at the second form
  EXPECT_TRUE(WaitForText(Path("on-message.log"),
                          "message: not run: group or others may write to " + program +
                              "; make it yours alone: chmod go-w " + program));

  ::chmod(program.c_str(), 0700);  // mended: the next message reaches it
  Fill({"Bob", "", "", "", ""});
  host.Key("A").Enter();
  ASSERT_TRUE(Run(TakeMessage));
  ASSERT_TRUE(WaitForText(Path("on-message.log"), "message: exit status 0"));
  EXPECT_EQ(ReadText(Path("runs")), "2\n");
  EXPECT_EQ(temp.Header().LastRecord(), 3);
}

// The owner's process takes the log's lock and never lets go: the next form
// comes all the same, for a program refused (whose line NIXO's own process
// once waited to write) and for one that runs; once the lock is free, the
// log takes lines again.
TEST_F(OnMessageTest, ALogLockHeldForEverHoldsNoKeyUp) {
  const std::string program = Path("on-message");
  WriteProgram(program, "echo \"ran $NIXO_NEW\"", 0777);
  auto holder = std::make_unique<ByteHolder>(Path("on-message.log"), 0);
  ASSERT_TRUE(holder->held());
  ::alarm(30);  // a wait without end fails the test rather than stall it
  Open();
  Fill({"Ann", "", "", "", ""});
  host.Key("A");
  ASSERT_FALSE(Run(TakeMessage));  // at the second form
  ::chmod(program.c_str(), 0700);
  Fill({"Bob", "", "", "", ""});
  host.Key("A");
  ASSERT_FALSE(Run(TakeMessage));  // at the third
  ::alarm(0);
  holder.reset();
  Fill({"Cy", "", "", "", ""});
  host.Key("A").Enter();
  ASSERT_TRUE(Run(TakeMessage));
  EXPECT_TRUE(WaitForText(Path("on-message.log"), "ran 3\n")) << ReadText(Path("on-message.log"));
  EXPECT_EQ(temp.Header().LastRecord(), 4);
}

TEST_F(OnMessageTest, ALogThatCannotBeUsedIsToldToTheAuthLog) {
  WriteProgram(Path("on-message"), "touch \"$NIXO_DESK/ran\"");
  ASSERT_EQ(::symlink("/dev/null", Path("on-message.log").c_str()), 0);
  Open();
  Fill({"Ann", "", "", "", ""});
  host.Key("A").Enter();
  ASSERT_TRUE(Run(TakeMessage));
  EXPECT_EQ(authLog.Texts(),
            std::vector<std::string>{
                "on-message not run: on-message.log cannot be used: it is a symbolic link on "
                "the desk " +
                temp.dir()});
  EXPECT_FALSE(Exists(Path("ran")));
}

TEST(OnMessageLockout, TheStartOfALockoutIsToldWithItsTime) {
  UseZone("XYZ-5:30");
  AccessDesk t;
  WriteProgram(t.temp.dir() + "/on-message", kRecorder);
  for (int i = 0; i < 3; ++i) {
    t.host.Type("X\r");
    PasswordResult result = PasswordResult::kPrimary;
    AccessGate(t.ui, t.desk, result, "Read Messages");
  }
  ASSERT_EQ(t.temp.Header().AccessFailedWord(), -1);
  ASSERT_TRUE(WaitForText(t.temp.dir() + "/lockout.done"));

  const std::vector<std::string> env = RecordedEnvironment(t.temp.dir(), "lockout");
  const std::string when = IsoLocalTime(t.temp.Header().AccessTime());
  EXPECT_EQ(Values(env, "NIXO_EVENT"), std::vector<std::string>{"lockout"});
  EXPECT_EQ(Values(env, "NIXO_TIME"), std::vector<std::string>{when});
  EXPECT_EQ(Values(env, "NIXO_FROM"), std::vector<std::string>{""});
  EXPECT_EQ(Values(env, "NIXO_MESSAGE"), std::vector<std::string>{""});
  EXPECT_EQ(Values(env, "NIXO_PROMPT"), std::vector<std::string>{});
  EXPECT_EQ(ReadText(t.temp.dir() + "/lockout.stdin"),
            "{\"event\":\"lockout\",\"from\":\"\",\"company\":\"\",\"phone\":\"\","
            "\"message\":\"\",\"urgent\":\"\",\"time\":\"" + when +
                "\",\"owner\":\"Demo Owner\",\"desk\":\"" + t.temp.dir() + "\",\"new\":0}\n");
}

TEST(OnMessageFailure, AWrongPasswordIsToldWithThePromptAndItsTimeButNeverWhatWasTyped) {
  UseZone("XYZ-5:30");
  ::setenv("NIXO_PROMPT", "stale", 1);  // never passed on from NIXO's own environment
  AccessDesk t;
  WriteProgram(t.temp.dir() + "/on-message", kRecorder);
  t.host.Type("Sesame42\r");
  PasswordResult result = PasswordResult::kPrimary;
  AccessGate(t.ui, t.desk, result, "Read Messages");
  ::unsetenv("NIXO_PROMPT");
  ASSERT_TRUE(WaitForText(t.temp.dir() + "/failure.done"));

  const std::vector<std::string> env = RecordedEnvironment(t.temp.dir(), "failure");
  const std::string when = IsoLocalTime(t.temp.Header().LastFailureTime());
  EXPECT_EQ(Values(env, "NIXO_EVENT"), std::vector<std::string>{"failure"});
  EXPECT_EQ(Values(env, "NIXO_PROMPT"), std::vector<std::string>{"Read Messages"});
  EXPECT_EQ(Values(env, "NIXO_TIME"), std::vector<std::string>{when});
  EXPECT_EQ(Values(env, "NIXO_FROM"), std::vector<std::string>{""});
  const std::string input = ReadText(t.temp.dir() + "/failure.stdin");
  EXPECT_EQ(input, "{\"event\":\"failure\",\"from\":\"\",\"company\":\"\",\"phone\":\"\","
                   "\"message\":\"\",\"urgent\":\"\",\"time\":\"" + when +
                       "\",\"owner\":\"Demo Owner\",\"desk\":\"" + t.temp.dir() +
                       "\",\"new\":0,\"prompt\":\"Read Messages\"}\n");
  for (const std::string& entry : env) EXPECT_EQ(entry.find("Sesame42"), std::string::npos);
  EXPECT_EQ(input.find("Sesame42"), std::string::npos);
  EXPECT_FALSE(Exists(t.temp.dir() + "/lockout.done"));
}

TEST(HookInput, ADeskPathOfAnyBytesIsValidJsonAndExactInTheEnvironment) {
  OwnerEvent event;
  event.event = "lockout";
  // A lone E9 byte is not UTF-8, so JSON can only show U+FFFD for it. The environment keeps the
  // raw bytes, without which the program could not open the directory.
  event.dataDir = "/tmp/caf\xE9\x1B]2;x\a";
  const std::string input = HookInput(event);
  EXPECT_NE(input.find("\"desk\":\"/tmp/caf\uFFFD\\u001b]2;x\\u0007\""), std::string::npos) << input;
  EXPECT_EQ(Values(HookEnvironment(event, {}), "NIXO_DESK"),
            std::vector<std::string>{"/tmp/caf\xE9\x1B]2;x\a"});
}

// The limits of a run, with short times so that the tests need no minute.
class HookLimitsTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return temp.dir() + "/" + name; }
  std::string Tell(const HookLimits& limits, int newCount = 1) {
    return TellOwner(LockoutEvent(temp.DataDir(), temp.Header(), newCount), limits);
  }
  // Tells `event` (with `newCount` new messages), then waits up to ten
  // seconds until the queue in on-message.log is as `queued` wants it.
  bool TellAndWaitForQueue(const char* event, int newCount, const HookLimits& limits,
                           const std::function<bool(const QueueNow&)>& queued) {
    OwnerEvent e = LockoutEvent(temp.DataDir(), temp.Header(), newCount);
    e.event = event;
    TellOwner(e, limits);
    for (int i = 0; i < 1000; ++i) {
      const int log = ::open(Path("on-message.log").c_str(), O_RDWR | O_CLOEXEC);
      const QueueNow q = WaitingEvents(log);
      ::close(log);
      if (queued(q)) return true;
      ::usleep(10000);
    }
    return false;
  }
  TempDesk temp;
};

TEST_F(HookLimitsTest, AProgramOverItsTimeIsStoppedWithSigtermThenSigkill) {
  const struct {
    const char* body;
    const char* end;
  } cases[] = {
      {"sleep 60", "SIGTERM sent, ended by signal 15"},
      // Ignoring SIGTERM, the shell and its sleep alike: only SIGKILL ends them.
      {"trap '' TERM\nsleep 60", "SIGTERM and SIGKILL sent, ended by signal 9"},
  };
  // The old log goes first in each case, or the wait could be met by a line from the case before.
  for (const auto& c : cases) {
    ::unlink(Path("on-message.log").c_str());
    WriteProgram(Path("on-message"), c.body);
    Tell(HookLimits{.runSeconds = 0.2, .graceSeconds = 0.2});
    EXPECT_TRUE(WaitForText(Path("on-message.log"), c.end)) << ReadText(Path("on-message.log"));
  }
}

TEST_F(HookLimitsTest, WhatTheProgramLeavesRunningIsStoppedWhenItEnds) {
  const struct {
    const char* body;
    const char* end;
  } cases[] = {
      {"sleep 120 &\necho $! > \"$NIXO_DESK/left\"", "lockout: exit status 0\n"},
      // Deaf to SIGTERM: SIGKILL after the grace.
      {"(trap '' TERM; touch \"$NIXO_DESK/deaf\"; sleep 120; :) &\necho $! > \"$NIXO_DESK/left\"\n"
       "while [ ! -e \"$NIXO_DESK/deaf\" ]; do sleep 0.01; done",
       "lockout: exit status 0; what it left running outlived SIGTERM: SIGKILL sent\n"},
  };
  // In the second case the program stays until `deaf` exists, so SIGTERM cannot arrive before the
  // trap is set.
  for (const auto& c : cases) {
    ::unlink(Path("on-message.log").c_str());
    WriteProgram(Path("on-message"), c.body);
    Tell(HookLimits{.graceSeconds = 0.3});
    ASSERT_TRUE(WaitForText(Path("on-message.log"), c.end)) << ReadText(Path("on-message.log"));
    const pid_t left = std::stoi(ReadText(Path("left")));
    errno = 0;
    // Signal 0 is not delivered and only asks whether the pid exists. A zombie would still answer,
    // so ESRCH means that it has been reaped too.
    EXPECT_NE(::kill(left, 0), 0) << c.body;
    EXPECT_EQ(errno, ESRCH) << "gone, not even a zombie: " << c.body;
  }
}

// A log of old lines near its limit, then a run: the log stays under the
// limit, holds at most 64 KB of the run, says the rest was cut, and keeps
// the newest old lines and how the run ended.
TEST_F(HookLimitsTest, OutputPastItsShareIsCutAndTheLogStaysUnderItsLimit) {
  const struct {
    const char* body;
    double seconds;
    const char* end;
  } cases[] = {
      {"while :; do echo 0123456789abcdef; done", 1, "lockout: still running after 1 s: SIGTERM sent"},
      {"head -c 300000 /dev/zero | tr '\\0' x\necho", 30, "lockout: exit status 0\n"},
  };
  for (const auto& c : cases) {
    {
      std::ofstream old(Path("on-message.log"), std::ios::trunc);
      // Makes 243890 bytes, since a line with a four-digit number is 35 bytes long. That leaves
      // 18254 below the limit of 262144, less than one run's share of 65536, so old lines must go
      // to make room.
      for (int i = 0; i < 7000; ++i) old << "old line " << i << " of some thirty bytes\n";
    }
    WriteProgram(Path("on-message"), c.body);
    Tell(HookLimits{.runSeconds = c.seconds});
    std::size_t largest = 0;
    std::string log;
    for (int i = 0; i < 1000 && log.find(c.end) == std::string::npos; ++i) {
      log = ReadText(Path("on-message.log"));
      // The size is sampled all through the run, so that growth past the limit while output still
      // comes in is noticed too.
      largest = std::max(largest, log.size());
      ::usleep(5000);
    }
    ASSERT_NE(log.find(c.end), std::string::npos) << c.body;
    EXPECT_LE(largest, 256u * 1024) << c.body;
    EXPECT_NE(log.find("old line 6999 of some thirty bytes\n"), std::string::npos) << c.body;
    EXPECT_NE(log.find("lockout: output cut: only the first 65536 bytes of a run are kept\n"),
              std::string::npos)
        << c.body;
    // The 35 is the length of the line searched for, so `output` is where the run's own text
    // begins.
    const std::size_t output = log.find("old line 6999 of some thirty bytes\n") + 35;
    const std::size_t cut = log.find(" on-message: lockout: output cut");
    EXPECT_LE(cut - output, 65536u + 1 + 30) << "the run's share, a line end and a time";
  }
  // This is the log of the last case: 300000 x with no line end, of which 65536 are kept and a
  // line end is added.
  const std::string log = ReadText(Path("on-message.log"));
  EXPECT_NE(log.find("\n" + std::string(65536, 'x') + "\n"), std::string::npos)
      << "the long line, cut, ends as a line";
}

TEST_F(HookLimitsTest, EventsWaitInAQueueWhereTheOldestMessageGivesWayButNoOtherEvent) {
  WriteProgram(Path("on-message"),
               "echo \"$NIXO_NEW\" >> \"$NIXO_DESK/order\"\n"
               "while [ ! -e \"$NIXO_DESK/release\" ]; do sleep 0.02; done");
  const HookLimits limits{.maxRuns = 1, .queueLength = 2};
  // Told one after the other, each once the queue holds it, so that their
  // order is the order of their tickets. A queue that is full stays as long
  // when an event joins it and a message gives way, so it is waited for by
  // what waits: the events that must run, and the messages.
  auto tell = [&](const char* event, int n, std::size_t mustRun, std::size_t messages) {
    return TellAndWaitForQueue(event, n, limits, [&](const QueueNow& q) {
      return q.mustRun.size() == mustRun && q.messages.size() == messages;
    });
  };
  ASSERT_TRUE(tell("message", 1, 0, 0));
  ASSERT_TRUE(WaitForText(Path("order"), "1\n"));
  ASSERT_TRUE(tell("message", 2, 0, 1));
  ASSERT_TRUE(tell("message", 3, 0, 2));
  ASSERT_TRUE(tell("lockout", 4, 1, 1));  // 2 gives way
  ASSERT_TRUE(tell("failure", 5, 2, 0));  // 3 gives way
  ASSERT_TRUE(tell("lockout", 6, 3, 0));  // no message left to give way: it waits all the same
  WriteProgram(Path("release"), "");
  ASSERT_TRUE(WaitForText(Path("order"), "6\n"));
  EXPECT_EQ(ReadText(Path("order")), "1\n4\n5\n6\n") << "the lockout and the failure first";
  const std::string log = ReadText(Path("on-message.log"));
  std::size_t dropped = 0;
  for (std::size_t at = 0; (at = log.find("message: not run: more than 2 events were waiting, and "
                                          "this was the oldest message\n", at)) != std::string::npos;
       ++at) {
    ++dropped;
  }
  EXPECT_EQ(dropped, 2u) << log;
}

TEST_F(HookLimitsTest, TheLogKeepsItsNewerHalfFromALineStart) {
  {
    std::ofstream old(Path("on-message.log"));
    // Makes 348890 bytes, over five times the limit given to the run below.
    for (int i = 0; i < 10000; ++i) old << "old line " << i << " of some thirty bytes\n";
  }
  WriteProgram(Path("on-message"), "echo fresh output");
  Tell(HookLimits{.logBytes = 64 * 1024});
  ASSERT_TRUE(WaitForText(Path("on-message.log"), "lockout: exit status 0"));
  const std::string log = ReadText(Path("on-message.log"));
  EXPECT_LE(log.size(), 64u * 1024);
  EXPECT_EQ(log.rfind("old line ", 0), 0u) << "starts at a line";
  EXPECT_NE(log.find("old line 9999 "), std::string::npos);
  EXPECT_EQ(log.find("old line 0 "), std::string::npos);
  EXPECT_NE(log.find("fresh output\n"), std::string::npos);
}

// Whatever the owner's program or anyone else left in the log, a trim keeps
// whole lines only, and NIXO's lines start lines of their own.
TEST_F(HookLimitsTest, ATrimStartsOnAWholeLineWhateverTheProgramWroteIntoTheLog) {
  const struct {
    std::string old;
    const char* starts;  // how the log starts after the run
  } cases[] = {
      {std::string(200 * 1024, 'x'), "fresh output\n"},  // one line never ended: all of it goes
      {std::string(200 * 1024, 'x') + "\nlast\n", "last\n"},
      {"unended", "unended\nfresh output\n"},  // under the limit: kept, and ended
  };
  WriteProgram(Path("on-message"), "echo fresh output");
  for (const auto& c : cases) {
    std::ofstream(Path("on-message.log"), std::ios::trunc) << c.old;
    Tell(HookLimits{.logBytes = 64 * 1024});
    ASSERT_TRUE(WaitForText(Path("on-message.log"), "lockout: exit status 0\n"));
    const std::string log = ReadText(Path("on-message.log"));
    EXPECT_LE(log.size(), 64u * 1024);
    EXPECT_EQ(log.rfind(c.starts, 0), 0u) << log.substr(0, 80);
    EXPECT_NE(("\n" + log).find("\nfresh output\n"), std::string::npos) << log.substr(0, 200);
  }
}

// The log's writers' byte held by another process: a line that cannot wait
// longer for it is dropped, and the next line that gets it says so.
TEST_F(HookLimitsTest, ALineThatMissesTheLogsLockIsDroppedAndCounted) {
  WriteProgram(Path("on-message"),
               "echo one\ntouch \"$NIXO_DESK/said-one\"\n"
               "while [ ! -e \"$NIXO_DESK/go\" ]; do sleep 0.02; done\necho two");
  auto holder = std::make_unique<ByteHolder>(Path("on-message.log"), 0);
  ASSERT_TRUE(holder->held());
  Tell(HookLimits{.logLockSeconds = 0.2});
  ASSERT_TRUE(WaitForText(Path("said-one")));
  ::usleep(1'500'000);  // far past the line's wait
  holder.reset();
  WriteProgram(Path("go"), "");
  ASSERT_TRUE(WaitForText(Path("on-message.log"), "lockout: exit status 0\n"));
  const std::string log = ReadText(Path("on-message.log"));
  EXPECT_EQ(log.find("one\n"), std::string::npos) << log;
  const std::size_t count =
      log.find(" on-message: 1 line was dropped: the log's lock was held elsewhere\n");
  EXPECT_NE(count, std::string::npos) << log;
  EXPECT_LT(count, log.find("two\n")) << log;
}

// A log that cannot be used is no place to say why: the caller is told.
TEST_F(HookLimitsTest, AnUnusableLogIsToldToTheCallerAndNothingRuns) {
  const std::string log = Path("on-message.log");
  const struct {
    const char* what;
    std::function<void()> make;
    const char* reason;
    bool asNobody;
  } cases[] = {
      {"a link", [&] { EXPECT_EQ(::symlink(Path("elsewhere").c_str(), log.c_str()), 0); },
       "it is a symbolic link", false},
      {"a FIFO", [&] { ::mkfifo(log.c_str(), 0600); }, "it is not a regular file", false},
      // As root, a file root alone may write, tried by another user; else
      // a file nobody may write.
      {"a file not to write",
       [&] {
         std::ofstream(log) << "kept\n";
         ::chmod(log.c_str(), 0444);
       },
       "Permission denied", true},
  };
  WriteProgram(Path("on-message"), "touch \"$NIXO_DESK/ran\"", 0755);
  ::chmod(temp.dir().c_str(), 0755);
  const OwnerEvent event = LockoutEvent(temp.DataDir(), temp.Header(), 1);
  for (const auto& c : cases) {
    ::unlink(log.c_str());
    c.make();
    const std::string problem = c.asNobody ? RunInChildAs(kNobody, kNogroup,
                                                          [&](std::ostream& out) {
                                                            out << TellOwner(event);
                                                            return 0;
                                                          })
                                                 .output
                                           : TellOwner(event);
    EXPECT_EQ(problem,
              std::string("on-message not run: on-message.log cannot be used: ") + c.reason)
        << c.what;
  }
  ::usleep(200'000);
  EXPECT_FALSE(Exists(Path("ran")));
  EXPECT_EQ(ReadText(log), "kept\n");
}

// With one run at once, blocked: notices wait behind it, each newer one in
// the place of the one before, and none of them counts against messages.
TEST_F(HookLimitsTest, ANewerNoticeTakesTheWaitingOnesPlaceAndPushesNoMessageOut) {
  WriteProgram(Path("on-message"),
               "echo \"$NIXO_EVENT $NIXO_NEW\" >> \"$NIXO_DESK/order\"\n"
               "while [ ! -e \"$NIXO_DESK/release\" ]; do sleep 0.02; done");
  const HookLimits limits{.maxRuns = 1, .queueLength = 2};
  auto tell = [&](const char* event, int n, std::size_t notices, std::size_t messages) {
    return TellAndWaitForQueue(event, n, limits, [&](const QueueNow& q) {
      return q.notices.size() == notices && q.messages.size() == messages;
    });
  };
  ASSERT_TRUE(tell("message", 1, 0, 0));
  ASSERT_TRUE(WaitForText(Path("order"), "message 1\n"));
  ASSERT_TRUE(tell("message", 2, 0, 1));
  ASSERT_TRUE(tell("notice", 3, 1, 1));
  ASSERT_TRUE(tell("message", 4, 1, 2));
  ASSERT_TRUE(tell("notice", 5, 1, 2));  // 3 leaves
  ASSERT_TRUE(tell("notice", 6, 1, 2));  // 5 leaves
  WriteProgram(Path("release"), "");
  ASSERT_TRUE(WaitForText(Path("order"), "message 4\n"));
  EXPECT_EQ(ReadText(Path("order")), "message 1\nnotice 6\nmessage 2\nmessage 4\n");
  const std::string log = ReadText(Path("on-message.log"));
  std::size_t replaced = 0;
  for (std::size_t at = 0; (at = log.find("notice: not run: a newer notice came while it waited\n",
                                          at)) != std::string::npos;
       ++at) {
    ++replaced;
  }
  EXPECT_EQ(replaced, 2u) << log;
  EXPECT_EQ(log.find("oldest message"), std::string::npos) << log;
}

// Every slot held by someone who never lets go: the event leaves in time.
TEST_F(HookLimitsTest, AnEventWaitsForARunOnlySoLong) {
  WriteProgram(Path("on-message"), "touch \"$NIXO_DESK/ran\"");
  ByteHolder slot(Path("on-message.log"), 1);
  ASSERT_TRUE(slot.held());
  Tell(HookLimits{.maxRuns = 1, .queueSeconds = 0.3});
  EXPECT_TRUE(WaitForText(Path("on-message.log"),
                          "lockout: not run: it waited 0.3 s, and no run ended for it\n"))
      << ReadText(Path("on-message.log"));
  EXPECT_FALSE(Exists(Path("ran")));
}

}  // namespace
}  // namespace nixo::testing
