// What the system's log really receives: a datagram socket stands in for
// /dev/log, in a mount namespace of the test's own, so only a process that
// may mount (root) runs it.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "access/auth_log.h"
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

// Runs in a child: the socket over /dev/log, one event through the real log,
// and what arrived written to `out`.
int ReceiveOneEvent(int out) {
  if (::unshare(CLONE_NEWNS) != 0) return Tell(out, "no mount namespace here", kSkip);
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount("tmpfs", "/dev", "tmpfs", 0, "size=64k,mode=0755") != 0) {
    return Tell(out, std::string("cannot mount: ") + std::strerror(errno), kSkip);
  }
  const int socket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, "/dev/log");
  if (socket < 0 || ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    return Tell(out, std::string("cannot stand in for /dev/log: ") + std::strerror(errno), 1);
  }
  timeval wait{5, 0};
  ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);

  ScriptedHost host;
  TextScreen screen;
  Desk desk(host, screen, "/home/owner/desk");
  SystemAuthLog log;
  desk.authLog = &log;
  LogPasswordFailure(desk, "Read Messages");

  char datagram[1024];
  const ssize_t got = ::recv(socket, datagram, sizeof datagram, 0);
  if (got < 0) return Tell(out, std::string("nothing arrived: ") + std::strerror(errno), 1);
  return Tell(out, std::string(datagram, static_cast<std::size_t>(got)), 0);
}

TEST(SystemAuthLog, AnEventArrivesAtDevLogAsAuthprivFromNixo) {
  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipe[0]);
    ::_exit(ReceiveOneEvent(pipe[1]));
  }
  ::close(pipe[1]);
  std::string arrived;
  char buffer[512];
  for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;) arrived.append(buffer, n);
  ::close(pipe[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == kSkip) GTEST_SKIP() << arrived;
  ASSERT_EQ(WEXITSTATUS(status), 0) << arrived;

  // <85>: the facility authpriv (10) times 8, plus the priority notice (5).
  EXPECT_EQ(arrived.rfind("<85>", 0), 0u) << arrived;
  EXPECT_NE(arrived.find(" nixo["), std::string::npos) << arrived;
  EXPECT_NE(arrived.find("]: wrong password at \"Read Messages\" on the desk /home/owner/desk"),
            std::string::npos)
      << arrived;
}

}  // namespace
}  // namespace nixo::testing
