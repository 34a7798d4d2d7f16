// What the system's log really receives: a datagram socket stands in for
// /dev/log, in a mount namespace of the test's own, so only a process that
// may mount (root) runs it.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "desk/auth_log.h"
#include "access_fixture.h"
#include "desk/desk.h"
#include "scripted_host.h"

namespace nixo::testing {
namespace {

constexpr int kSkip = 77;

int Tell(int out, const std::string& text, int status) {
  const ssize_t written = ::write(out, text.data(), text.size());
  static_cast<void>(written);
  return status;
}

sockaddr_un DevLog() {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, "/dev/log");
  return address;
}

// The next datagram at `socket`, waiting up to 5 seconds; empty when none.
std::string Receive(int socket) {
  char datagram[1024];
  const ssize_t got = ::recv(socket, datagram, sizeof datagram, 0);
  return got < 0 ? std::string() : std::string(datagram, static_cast<std::size_t>(got));
}

// What a test does beside its own /dev/log: it is given the socket there and
// returns its findings, one a line, which the parent checks.
using Body = std::function<std::vector<std::string>(int devLog)>;

// Runs in a child: the socket over /dev/log, the body, and its findings
// written to `out`.
int RunBesideDevLog(int out, const Body& body, int type) {
  if (::unshare(CLONE_NEWNS) != 0) return Tell(out, "no mount namespace here", kSkip);
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount("tmpfs", "/dev", "tmpfs", 0, "size=64k,mode=0755") != 0) {
    return Tell(out, std::string("cannot mount: ") + std::strerror(errno), kSkip);
  }
  const int socket = ::socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
  const sockaddr_un address = DevLog();
  if (socket < 0 ||
      ::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      (type == SOCK_STREAM && ::listen(socket, 8) != 0)) {
    return Tell(out, std::string("cannot stand in for /dev/log: ") + std::strerror(errno), 1);
  }
  timeval wait{5, 0};
  ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  // Whatever waits for the log is not waited for long.
  ::alarm(20);
  std::string findings;
  for (const std::string& line : body(socket)) findings += line + "\n";
  return Tell(out, findings, 0);
}

// The body's findings, from a child process; empty after a skip or a failure
// (which are reported).
// `type` is the socket's: a datagram one unless told.
std::vector<std::string> BesideDevLog(const Body& body, bool& skipped, int type = SOCK_DGRAM) {
  skipped = false;
  int pipe[2];
  EXPECT_EQ(::pipe(pipe), 0);
  const pid_t child = ::fork();
  EXPECT_GE(child, 0);
  if (child == 0) {
    ::close(pipe[0]);
    ::_exit(RunBesideDevLog(pipe[1], body, type));
  }
  ::close(pipe[1]);
  std::string arrived;
  char buffer[512];
  for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;) arrived.append(buffer, n);
  ::close(pipe[0]);
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, 0), child);
  if (!WIFEXITED(status)) {
    ADD_FAILURE() << "the child did not end by itself (it waited for the log?): " << arrived;
    return {};
  }
  if (WEXITSTATUS(status) == kSkip) {
    skipped = true;
    std::cout << "skipped: " << arrived << "\n";
    return {};
  }
  EXPECT_EQ(WEXITSTATUS(status), 0) << arrived;
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; (end = arrived.find('\n', at)) != std::string::npos; at = end + 1) {
    lines.push_back(arrived.substr(at, end - at));
  }
  return lines;
}

// The datagram without its time stamp ("<85>Jan  5 12:00:00 " keeps "<85>").
std::string WithoutStamp(const std::string& datagram) {
  static const std::regex stamp(R"(^(<\d+>)[A-Z][a-z]{2} [ 1-3]\d \d{2}:\d{2}:\d{2} )");
  return std::regex_replace(datagram, stamp, "$1", std::regex_constants::format_first_only);
}

TEST(SystemAuthLog, AnEventArrivesAtDevLogAsSyslogWouldSendIt) {
  bool skipped = false;
  const std::vector<std::string> arrived = BesideDevLog(
      [](int devLog) -> std::vector<std::string> {
        SystemAuthLog log;
        LogPasswordFailure(&log, "/home/owner/desk", "Read Messages");
        const std::string ours = Receive(devLog);
        ::openlog("nixo", LOG_PID, LOG_AUTHPRIV);
        ::syslog(LOG_AUTHPRIV | LOG_NOTICE, "%s",
                 "wrong password at \"Read Messages\" on the desk /home/owner/desk");
        ::closelog();
        return {ours, Receive(devLog)};
      },
      skipped);
  if (skipped) GTEST_SKIP();
  ASSERT_EQ(arrived.size(), 2u);
  const std::string& ours = arrived[0];
  // <85>: the facility authpriv (10) times 8, plus the priority notice (5).
  EXPECT_EQ(ours.rfind("<85>", 0), 0u) << ours;
  EXPECT_NE(ours.find(" nixo["), std::string::npos) << ours;
  EXPECT_NE(ours.find("]: wrong password at \"Read Messages\" on the desk /home/owner/desk"),
            std::string::npos)
      << ours;
  EXPECT_NE(WithoutStamp(ours), ours) << "a time stamp as syslog(3) writes it";
  EXPECT_EQ(WithoutStamp(ours), WithoutStamp(arrived[1]));
}

// Fills the queue of the socket at /dev/log, so that no sender's datagram
// is taken until it is read: each filler sends until the socket refuses it,
// and a fresh filler proves that it refuses everyone.
bool FillDevLog(std::vector<int>& fillers) {
  const sockaddr_un address = DevLog();
  for (int attempt = 0; attempt < 64; ++attempt) {
    const int filler = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    fillers.push_back(filler);
    if (::connect(filler, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      return false;
    }
    int sent = 0;
    while (::send(filler, "x", 1, MSG_DONTWAIT) == 1) ++sent;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
    if (sent == 0) return true;
  }
  return false;
}

// Reads what the socket holds without waiting; the datagrams that are not a
// filler's.
std::vector<std::string> Drain(int devLog) {
  std::vector<std::string> events;
  char datagram[1024];
  for (ssize_t got; (got = ::recv(devLog, datagram, sizeof datagram, MSG_DONTWAIT)) >= 0;) {
    if (got != 1) events.emplace_back(datagram, static_cast<std::size_t>(got));
  }
  return events;
}

TEST(SystemAuthLog, ALogThatStoppedReadingHoldsNothingUpAndHearsOfWhatItMissed) {
  bool skipped = false;
  const std::vector<std::string> findings = BesideDevLog(
      [](int devLog) -> std::vector<std::string> {
        std::vector<int> fillers;
        if (!FillDevLog(fillers)) return {"cannot fill the log's queue"};
        AccessDesk t;
        SystemAuthLog log;
        t.desk.UseAuthLog(&log);
        t.host.Type("X\r");
        const DateSerial typed = t.Now();
        PasswordResult result = PasswordResult::kPrimary;
        const GateVerdict verdict = AccessGate(t.ui, t.desk, result, "Read Messages");
        std::vector<std::string> found = {
            verdict == GateVerdict::kMainRoutine ? "refused" : "not refused",
            t.temp.Header().LastFailureTime() == typed ? "in the file" : "not in the file"};
        for (const std::string& e : Drain(devLog)) found.push_back("while stalled: " + e);
        // The log reads again: the next event comes after the count.
        LogLockoutStart(&log, t.temp.DataDir());
        found.push_back(WithoutStamp(Receive(devLog)));
        found.push_back(WithoutStamp(Receive(devLog)));
        // No event follows a dropped one: the count is told as the log ends.
        {
          SystemAuthLog last;
          t.desk.UseAuthLog(&last);
          if (!FillDevLog(fillers)) return {"cannot fill the log's queue again"};
          LogLockoutStart(&last, t.temp.DataDir());
          Drain(devLog);
        }
        found.push_back(WithoutStamp(Receive(devLog)));
        return found;
      },
      skipped);
  if (skipped) GTEST_SKIP();
  ASSERT_EQ(findings.size(), 5u) << ::testing::PrintToString(findings);
  EXPECT_EQ(findings[0], "refused");
  EXPECT_EQ(findings[1], "in the file");
  EXPECT_EQ(findings[2].substr(findings[2].find("]: ")),
            "]: 1 event was dropped: the log did not take it at once");
  EXPECT_EQ(findings[2].rfind("<84>nixo[", 0), 0u) << findings[2];  // authpriv, warning
  EXPECT_NE(findings[3].find("]: three wrong passwords within a minute"), std::string::npos)
      << findings[3];
  EXPECT_EQ(findings[4].substr(findings[4].find("]: ")),
            "]: 1 event was dropped: the log did not take it at once");
}

// The next record on a stream connection to the log, taken at `listener`:
// the bytes up to and with its NUL; empty when none came.
std::string ReceiveRecord(int listener) {
  const int connection = ::accept(listener, nullptr, nullptr);
  if (connection < 0) return "";
  timeval wait{5, 0};
  ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  std::string record;
  char c;
  while (::recv(connection, &c, 1, 0) == 1) {
    record += c;
    if (c == '\0') break;
  }
  ::close(connection);
  return record;
}

TEST(SystemAuthLog, AStreamDevLogGetsEachEventEndedAsSyslogEndsIt) {
  bool skipped = false;
  const std::vector<std::string> arrived = BesideDevLog(
      [](int devLog) -> std::vector<std::string> {
        std::string ours;
        {
          SystemAuthLog log;
          LogPasswordFailure(&log, "/home/owner/desk", "Read Messages");
          ours = ReceiveRecord(devLog);
        }
        ::openlog("nixo", LOG_PID, LOG_AUTHPRIV);
        ::syslog(LOG_AUTHPRIV | LOG_NOTICE, "%s",
                 "wrong password at \"Read Messages\" on the desk /home/owner/desk");
        ::closelog();
        // The findings travel as lines: the NUL shows as "|".
        std::vector<std::string> found = {ours, ReceiveRecord(devLog)};
        for (std::string& f : found) std::replace(f.begin(), f.end(), '\0', '|');
        return found;
      },
      skipped, SOCK_STREAM);
  if (skipped) GTEST_SKIP();
  ASSERT_EQ(arrived.size(), 2u);
  EXPECT_EQ(arrived[0].rfind("<85>", 0), 0u) << arrived[0];
  EXPECT_NE(arrived[0].find("]: wrong password at \"Read Messages\" on the desk /home/owner/desk|"),
            std::string::npos)
      << arrived[0];
  EXPECT_EQ(WithoutStamp(arrived[0]), WithoutStamp(arrived[1]));
}

// A stream whose reader stopped: events go on at once, each record the
// stream holds is whole (a record it took in part is finished first), and
// once it reads again the count comes before the next event.
TEST(SystemAuthLog, AStalledStreamHoldsNothingUpAndKeepsItsRecordsWhole) {
  bool skipped = false;
  const std::vector<std::string> findings = BesideDevLog(
      [](int devLog) -> std::vector<std::string> {
        SystemAuthLog log;
        for (int i = 0; i < 20000; ++i) LogPasswordFailure(&log, "/d", "Read Messages");
        const int connection = ::accept(devLog, nullptr, nullptr);
        if (connection < 0) return {"no connection"};
        timeval wait{0, 300'000};
        ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        auto readAll = [&] {
          std::string bytes;
          char buffer[65536];
          for (ssize_t got; (got = ::recv(connection, buffer, sizeof buffer, 0)) > 0;) {
            bytes.append(buffer, static_cast<std::size_t>(got));
          }
          return bytes;
        };
        std::string bytes = readAll();
        LogLockoutStart(&log, "/d");
        bytes += readAll();
        std::vector<std::string> records;
        for (std::size_t at = 0, end; (end = bytes.find('\0', at)) != std::string::npos;
             at = end + 1) {
          records.push_back(bytes.substr(at, end - at));
        }
        std::size_t broken = 0;
        for (const std::string& r : records) {
          // One event's start, one "<", and its text: no part of another.
          if (r.rfind('<', 0) != 0 || r.find('<', 1) != std::string::npos ||
              r.find("]: ") == std::string::npos) {
            ++broken;
          }
        }
        return {std::to_string(records.size()), std::to_string(broken),
                bytes.empty() || bytes.back() == '\0' ? "ends whole" : "ends in part",
                WithoutStamp(records.size() > 1 ? records[records.size() - 2] : ""),
                WithoutStamp(records.empty() ? "" : records.back())};
      },
      skipped, SOCK_STREAM);
  if (skipped) GTEST_SKIP();
  ASSERT_EQ(findings.size(), 5u) << ::testing::PrintToString(findings);
  EXPECT_LT(std::stoi(findings[0]), 20000) << "some were dropped";
  EXPECT_EQ(findings[1], "0");
  EXPECT_EQ(findings[2], "ends whole");
  EXPECT_NE(findings[3].find(" events were dropped: the log did not take them at once"),
            std::string::npos)
      << findings[3];
  EXPECT_NE(findings[4].find("]: three wrong passwords within a minute"), std::string::npos)
      << findings[4];
}

// A way out that ends NIXO before the log's own end (a signal) tells the
// count first, once.
TEST(SystemAuthLog, TheCountIsToldOnceMoreOnTheWayOut) {
  bool skipped = false;
  const std::vector<std::string> findings = BesideDevLog(
      [](int devLog) -> std::vector<std::string> {
        std::vector<int> fillers;
        if (!FillDevLog(fillers)) return {"cannot fill the log's queue"};
        SystemAuthLog log;
        LogLockoutStart(&log, "/home/owner/desk");
        Drain(devLog);
        log.TellDropped();
        std::vector<std::string> found = {WithoutStamp(Receive(devLog))};
        log.TellDropped();
        LogLockoutStart(&log, "/home/owner/desk");
        found.push_back(WithoutStamp(Receive(devLog)));
        return found;
      },
      skipped);
  if (skipped) GTEST_SKIP();
  ASSERT_EQ(findings.size(), 2u) << ::testing::PrintToString(findings);
  EXPECT_EQ(findings[0].substr(findings[0].find("]: ")),
            "]: 1 event was dropped: the log did not take it at once");
  EXPECT_NE(findings[1].find("]: three wrong passwords within a minute"), std::string::npos)
      << "told once, then no more: " << findings[1];
}

}  // namespace
}  // namespace nixo::testing
