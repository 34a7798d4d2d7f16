#include <gtest/gtest.h>

#include <syslog.h>

#include "access_fixture.h"
#include "failing_steps.h"

namespace nixo::testing {
namespace {

// One wrong attempt through the gate: empty passwords, "X" typed.
GateVerdict FailOnce(AccessDesk& t) {
  t.host.Type("X\r");
  PasswordResult result = PasswordResult::kPrimary;
  const GateVerdict verdict = AccessGate(t.ui, t.desk, result, "Read Messages");
  EXPECT_EQ(result, PasswordResult::kInvalid);
  return verdict;
}

TEST(AccessGate, GrantsWithEitherPasswordAndKeepsTheFailureFlag) {
  struct {
    std::string primary;
    std::string keys;
    PasswordResult expected;
    bool granted;
  } const cases[] = {{"", "\r", PasswordResult::kPrimary, true},
                     {SecretField(), "other\r", PasswordResult::kAlternate, false}};
  for (const auto& c : cases) {
    AccessDesk t;
    t.EditHeader([&](HeaderRecord& h) {
      h.SetPrimaryPassword(c.primary);
      h.SetAlternatePassword(OtherField());
      h.SetAccessFailed(true);  // a lockout that has run out
      h.SetAccessTime(t.SecondsAgo(600));
    });
    t.ui.primaryGranted = !c.granted;
    const HeaderRecord before = t.temp.Header();
    t.host.Type(c.keys);
    PasswordResult result = PasswordResult::kInvalid;
    const GateVerdict verdict = AccessGate(t.ui, t.desk, result, "Read Messages");
    EXPECT_EQ(verdict, GateVerdict::kGranted);
    EXPECT_EQ(result, c.expected);
    EXPECT_EQ(t.ui.primaryGranted, c.granted);
    EXPECT_EQ(t.desk.header().AccessFailedWord(), -1);
    EXPECT_EQ(t.temp.Header().bytes, before.bytes);
    EXPECT_TRUE(t.authLog.events.empty());
  }
}

TEST(AccessGate, TwoFailuresAreLoggedWithoutLockEvenFromAFreshFilesZeroTimes) {
  AccessDesk t;
  const DateSerial first = t.Now();  // logged before the message's pause
  EXPECT_EQ(FailOnce(t), GateVerdict::kMainRoutine);
  t.host.Advance(20);
  const DateSerial second = t.Now();
  EXPECT_EQ(FailOnce(t), GateVerdict::kMainRoutine);

  const HeaderRecord h = t.temp.Header();
  EXPECT_EQ(h.PrevFailureTime(), first);
  EXPECT_EQ(h.LastFailureTime(), second);
  EXPECT_EQ(h.AccessFailedWord(), 0);
  EXPECT_EQ(h.AccessTime(), 0);
  EXPECT_EQ(t.Text(kPasswordBoxPlaces.field), " Invalid Password!  ");
  EXPECT_EQ(t.host.Elapsed(), 22);  // one second of message each
}

TEST(AccessGate, AThirdFailureWithinTheMinuteLocks) {
  AccessDesk t;
  FailOnce(t);
  t.host.Advance(20);
  FailOnce(t);
  t.host.Advance(30);
  const DateSerial third = t.Now();
  EXPECT_EQ(FailOnce(t), GateVerdict::kMainRoutine);

  EXPECT_EQ(t.Text(kPasswordBoxPlaces.accessDenied), " Password Failure - Access Denied. ");
  EXPECT_TRUE(t.AttrRun(kPasswordBoxPlaces.accessDenied, kBoldAttr));
  EXPECT_EQ(t.host.Elapsed(), 20 + 30 + 4);  // the third: both notices, a second each
  const HeaderRecord h = t.temp.Header();
  EXPECT_EQ(h.AccessFailedWord(), -1);
  // The lockout begins with the failure that starts it.
  EXPECT_DOUBLE_EQ(h.AccessTime(), third);
  EXPECT_DOUBLE_EQ(h.LastFailureTime(), third);
  EXPECT_EQ(t.desk.header().bytes, h.bytes);

  const std::string failure = "wrong password at \"Read Messages\"" + t.OnTheDesk();
  EXPECT_EQ(t.authLog.Texts(),
            (std::vector<std::string>{
                failure, failure, failure,
                "three wrong passwords within a minute: lockout of 4 minutes begins" +
                    t.OnTheDesk()}));
  EXPECT_EQ(t.authLog.events[0].priority, LOG_NOTICE);
  EXPECT_EQ(t.authLog.events[3].priority, LOG_WARNING);
}

TEST(AccessGate, EveryFailureIsInTheFileBeforeANoticeShows) {
  // Two recent failures: the one typed now starts a lockout. The run ends
  // (SIGTERM, a hangup) the moment " Invalid Password!  " pauses.
  AccessDesk t;
  t.EditHeader([&](HeaderRecord& h) {
    h.SetPrevFailureTime(t.SecondsAgo(30));
    h.SetLastFailureTime(t.SecondsAgo(10));
  });
  t.host.terminateAtPause = true;
  t.host.Type("X\r");
  PasswordResult result = PasswordResult::kPrimary;
  EXPECT_THROW(AccessGate(t.ui, t.desk, result, "Exit to DOS"), HostTerminated);
  EXPECT_EQ(t.Text(kPasswordBoxPlaces.field), " Invalid Password!  ");
  const HeaderRecord h = t.temp.Header();
  EXPECT_EQ(h.LastFailureTime(), t.Now());
  EXPECT_EQ(h.AccessFailedWord(), -1);
  EXPECT_EQ(h.AccessTime(), t.Now());
  EXPECT_EQ(t.authLog.events.size(), 2u);
}

TEST(AccessGate, TheFileHasTheFailureBeforeTheSystemsLogHearsOfIt) {
  // The system's log may be slow or gone; the file's log must not wait for it.
  struct FileWatchingLog : AuthLog {
    explicit FileWatchingLog(AccessDesk& t) : t(t) {}
    void Record(int, const std::string&) override {
      inTheFile.push_back(t.temp.Header().LastFailureTime());
    }
    AccessDesk& t;
    std::vector<DateSerial> inTheFile;
  };
  AccessDesk t;
  FileWatchingLog log(t);
  t.desk.UseAuthLog(&log);
  const DateSerial typed = t.Now();
  FailOnce(t);
  EXPECT_EQ(log.inTheFile, std::vector<DateSerial>{typed});
}

// A file that takes no header: every wrong password is still counted, and
// the third within a minute locks the gate for this run of NIXO.
struct UnwritableCase {
  const char* name;
  testing::FailingStep fault;  // from the first occurrence on
  std::string reason;          // as a fault line tells it
};

TEST(AccessGate, ALockoutHoldsForThisRunWhenTheFileTakesNoHeader) {
  const UnwritableCase cases[] = {
      {"full disk", {FileStep::kHeaderWrite, 1, 1 << 30, ENOSPC}, "No space left on device"},
      {"sync fails", {FileStep::kSync, 1, 1 << 30, EIO}, "Input/output error"},
  };
  for (const UnwritableCase& c : cases) {
    SCOPED_TRACE(c.name);
    AccessDesk t;
    const std::vector<std::uint8_t> before = t.temp.FileBytes();
    t.faults.Fail({c.fault});
    const std::vector<std::string>& told = t.WatchFaultLines();
    FailOnce(t);
    t.host.Advance(20);
    FailOnce(t);
    t.host.Advance(20);
    FailOnce(t);
    EXPECT_EQ(t.Text(kPasswordBoxPlaces.accessDenied), " Password Failure - Access Denied. ");
    const std::string write = c.fault.step == FileStep::kSync
                                  ? "NIXO.DB: not written through to the disk: "
                                  : "NIXO.DB: cannot write record 1: ";
    EXPECT_EQ(told, (std::vector<std::string>{" " + write + c.reason, " " + write + c.reason,
                                              " Lockout not stored, kept for this run",
                                              " " + write + c.reason}));
    EXPECT_EQ(t.temp.FileBytes(), before);
    EXPECT_EQ(t.authLog.events.size(), 4u) << "three failures and the lockout";

    // Three minutes on the gate still refuses without asking; after four it
    // asks again.
    t.host.Advance(180);
    t.host.Type("X\r", 0.5);
    PasswordResult result = PasswordResult::kPrimary;
    EXPECT_EQ(AccessGate(t.ui, t.desk, result, "Read Messages"), GateVerdict::kMainRoutine);
    EXPECT_EQ(t.Text(12, 21, 37), "         Option not available.       ");
    EXPECT_EQ(result, PasswordResult::kPrimary);
    t.host.Advance(60);
    EXPECT_EQ(FailOnce(t), GateVerdict::kMainRoutine);
    EXPECT_EQ(t.Text(kPasswordBoxPlaces.field), " Invalid Password!  ");

    // What the file never held ends with the run.
    AccessDesk restarted;
    restarted.temp.SetFileBytes(before);
    restarted.host.Advance(t.host.Elapsed() - 60);
    restarted.host.Type("\r");
    EXPECT_EQ(AccessGate(restarted.ui, restarted.desk, result, "Read Messages"), GateVerdict::kGranted);
  }
}

TEST(AccessGate, FailuresSpreadOverMoreThanAMinuteDoNotLock) {
  AccessDesk t;
  FailOnce(t);  // logged at 1 s
  t.host.Advance(39);
  FailOnce(t);  // logged at 41 s
  t.host.Advance(29);
  FailOnce(t);  // at 71 s the first lies 70 s back
  EXPECT_EQ(t.temp.Header().AccessFailedWord(), 0);
  EXPECT_EQ(t.Text(kPasswordBoxPlaces.field), " Invalid Password!  ");
}

TEST(AccessGate, LogsFromTheHeaderInTheFile) {
  AccessDesk t;
  // Another run logged two recent failures and set a notice; the copy in
  // memory knows neither.
  HeaderRecord file = t.desk.header();
  file.SetPrevFailureTime(t.SecondsAgo(30));
  file.SetLastFailureTime(t.SecondsAgo(10));
  file.SetNoticeWhere("Lunch");
  t.temp.WriteHeader(file);
  FailOnce(t);
  const HeaderRecord h = t.temp.Header();
  EXPECT_EQ(h.AccessFailedWord(), -1);
  EXPECT_EQ(h.NoticeWhere(), file.NoticeWhere());
}

TEST(AccessGate, FailureTimesLaterThanNowCountAsRecent) {
  AccessDesk t;
  t.EditHeader([&](HeaderRecord& h) {
    h.SetPrevFailureTime(t.SecondsAgo(-86400));
    h.SetLastFailureTime(t.SecondsAgo(-3600));
  });
  FailOnce(t);
  EXPECT_EQ(t.temp.Header().AccessFailedWord(), -1);
}

TEST(AccessGate, RefusesWithoutAskingDuringTheLockout) {
  struct {
    const char* name;
    double secondsSinceLock;
    bool refused;
  } const cases[] = {
      {"just locked", 0, true},
      {"3 min 59 s", 239, true},
      {"4 min 1 s", 241, false},
      {"long ago", 3600, false},
      {"lock time in the future", -3600, true},
  };
  for (const auto& c : cases) {
    AccessDesk t;
    t.EditHeader([&](HeaderRecord& h) {
      h.SetAccessFailed(true);
      h.SetAccessTime(t.SecondsAgo(c.secondsSinceLock));
    });
    const HeaderRecord before = t.temp.Header();
    t.host.Type("X\r", 0.5);  // ends the refusal's pause early
    auto result = static_cast<PasswordResult>(42);
    const GateVerdict verdict = AccessGate(t.ui, t.desk, result, "Read Messages");
    EXPECT_EQ(verdict, GateVerdict::kMainRoutine) << c.name;
    EXPECT_EQ(t.host.Elapsed(), c.refused ? 0.5 : 1.5) << c.name;
    if (c.refused) {
      EXPECT_EQ(result, static_cast<PasswordResult>(42)) << c.name;
      EXPECT_EQ(t.Text(12, 21, 39), "         Option not available.         ") << c.name;
      EXPECT_TRUE(t.AttrRun(12, 21, 37, kBrightWhiteOnCyanAttr)) << c.name;
      EXPECT_TRUE(t.AttrRun(12, 58, 2, kPlainAttr)) << c.name;
      EXPECT_EQ(t.Text(11, 21, 37), std::string(37, ' ')) << c.name;
      EXPECT_EQ(t.Text(13, 21, 39), std::string(39, ' ')) << c.name;
      EXPECT_EQ(t.Text(14, 23, 37), std::string(37, ' ')) << c.name;
      // No password box, which blanks the key cue first.
      EXPECT_EQ(t.Text(kPasswordBoxPlaces.selectionCue), std::string(20, '#')) << c.name;
      EXPECT_EQ(t.screen.cursor(),
                (Cursor{kPasswordBoxPlaces.lockoutCursor.row,
                        kPasswordBoxPlaces.lockoutCursor.column, false, CursorShape::kFull}))
          << c.name;
      EXPECT_EQ(t.temp.Header().bytes, before.bytes) << c.name;
      EXPECT_EQ(t.host.ReadKey(), 'X') << c.name;  // no key was read
    } else {
      // Asked; the expired lockout stays set and one failure does not renew it.
      EXPECT_EQ(result, PasswordResult::kInvalid) << c.name;
      EXPECT_EQ(t.Text(kPasswordBoxPlaces.field), " Invalid Password!  ") << c.name;
      const HeaderRecord h = t.temp.Header();
      EXPECT_EQ(h.AccessFailedWord(), -1) << c.name;
      EXPECT_EQ(h.AccessTime(), before.AccessTime()) << c.name;
    }
  }
}

TEST(AccessGate, ALockoutOfExactlyFourMinutesIsStillInForce) {
  // Near the start of the day count the times are fine enough for the
  // minutes to come out as exactly 4: 4.5 rounds to the even 4, not up to 5.
  AccessDesk t(true, 1e-300);
  t.EditHeader([&](HeaderRecord& h) {
    h.SetAccessFailed(true);
    h.SetAccessTime(t.Now() - 4 / 1440.0);
  });
  ASSERT_EQ(ElapsedMinutes(t.Now(), t.desk.header().AccessTime()), 4.0);
  auto result = static_cast<PasswordResult>(42);
  const GateVerdict verdict = AccessGate(t.ui, t.desk, result, "Read Messages");
  EXPECT_EQ(verdict, GateVerdict::kMainRoutine);
  EXPECT_EQ(result, static_cast<PasswordResult>(42));
}

TEST(AccessGate, MonochromeLockoutNoticeIsInReverse) {
  AccessDesk t(false);
  t.EditHeader([&](HeaderRecord& h) {
    h.SetAccessFailed(true);
    h.SetAccessTime(t.Now());
  });
  PasswordResult result = PasswordResult::kPrimary;
  const GateVerdict verdict = AccessGate(t.ui, t.desk, result, "Read Messages");
  EXPECT_EQ(verdict, GateVerdict::kMainRoutine);
  EXPECT_TRUE(t.AttrRun(11, 21, 37, kReverseAttr));
  EXPECT_TRUE(t.AttrRun(12, 21, 37, kReverseAttr));
}

}  // namespace
}  // namespace nixo::testing
