/*
 * Starts a program on a new pseudo-terminal and talks to it through the master side. ReadSome is
 * the one place that reads, and it appends to output_; WaitFor, Settle and Wait call it in loops
 * with their own ending conditions. Ended reaps the child without blocking and keeps its raw
 * status in status_, where a negative value means not reaped yet.
 */
#include "pty_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace nixo::testing {

namespace {

using Clock = std::chrono::steady_clock;

// The pointers lead into the given strings, which must outlive the result and stay unchanged. The
// null at the end is what exec takes as the end of the list.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

PtyTerminal::PtyTerminal(const std::vector<std::string>& argv,
                         const std::optional<std::vector<std::string>>& environment, int rows,
                         int columns, const std::string& errorPath) {
  // O_NOCTTY keeps the terminal from becoming the test's own controlling one, and O_CLOEXEC keeps
  // this descriptor out of the started program.
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
    throw std::runtime_error("no pseudo-terminal");
  }
  const std::string slaveName = ::ptsname(master_);
  slave_ = ::open(slaveName.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave_ < 0) throw std::runtime_error("cannot open " + slaveName);
  // The size is set before the program looks at it.
  const winsize size{static_cast<unsigned short>(rows), static_cast<unsigned short>(columns), 0, 0};
  ::ioctl(slave_, TIOCSWINSZ, &size);
  ::tcgetattr(slave_, &startModes_);

  // Everything exec needs is made before the fork.
  std::vector<std::string> args = argv;
  std::vector<std::string> env = environment.value_or(std::vector<std::string>{});
  std::vector<char*> argp = Pointers(args);
  std::vector<char*> envp = Pointers(env);
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // A session of its own with the terminal as its controlling one, in the
    // foreground, as a login shell would run it.
    ::setsid();
    // Opened without O_NOCTTY after setsid, which on Linux makes it the new session's controlling
    // terminal.
    const int tty = ::open(slaveName.c_str(), O_RDWR);
    for (int s = 0; s < 3; ++s) ::dup2(tty, s);
    // Comes after the loop, so that the file replaces the terminal as standard error.
    if (!errorPath.empty()) {
      const int error = ::open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (error >= 0) ::dup2(error, STDERR_FILENO);
    }
    if (environment) {
      ::execve(argp[0], argp.data(), envp.data());
    } else {
      ::execv(argp[0], argp.data());
    }
    ::_exit(127);
  }
}

PtyTerminal::~PtyTerminal() {
  // Once the child is reaped its pid may belong to another process, so it is signalled only before
  // that.
  if (pid_ > 0 && status_ < 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  ::close(slave_);
  ::close(master_);
}

void PtyTerminal::Send(const std::string& keys) {
  for (std::size_t sent = 0; sent < keys.size();) {
    const ssize_t n = ::write(master_, keys.data() + sent, keys.size() - sent);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

// The test holds slave_ open, so the program's end does not show here as an end of file; callers
// ask Ended for that.
bool PtyTerminal::ReadSome(int ms) {
  pollfd p{master_, POLLIN, 0};
  if (::poll(&p, 1, ms) <= 0) return false;
  char buf[4096];
  const ssize_t n = ::read(master_, buf, sizeof buf);
  if (n <= 0) return false;
  output_.append(buf, static_cast<std::size_t>(n));
  return true;
}

bool PtyTerminal::Ended() {
  if (status_ >= 0) return true;
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
  status_ = status;
  return true;
}

bool PtyTerminal::WaitFor(const std::string& text) {
  const auto end = Clock::now() + std::chrono::seconds(20);
  while (output_.find(text, seen_) == std::string::npos) {
    // What an ended program wrote is still there to be read.
    if (!ReadSome(50) && (Ended() || Clock::now() > end)) {
      while (ReadSome(0)) {
      }
      if (output_.find(text, seen_) == std::string::npos) return false;
    }
  }
  // Moves past the match, so waiting for the same text again needs a new occurrence: in "abab",
  // two waits for "ab" leave seen_ at 2 and then 4.
  seen_ = output_.find(text, seen_) + text.size();
  return true;
}

void PtyTerminal::Settle(int quietMs) {
  // Bounds the wait for a program that keeps writing.
  const auto end = Clock::now() + std::chrono::seconds(10);
  while (ReadSome(quietMs) && Clock::now() < end) {
  }
}

int PtyTerminal::Wait() {
  const auto end = Clock::now() + std::chrono::seconds(20);
  while (!Ended()) {
    if (Clock::now() > end) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status_, 0);
      break;
    }
    // Reading goes on while waiting, because a program blocked on a full terminal buffer would not
    // end.
    ReadSome(50);
  }
  while (ReadSome(0)) {
  }
  return status_;
}

termios PtyTerminal::Modes() const {
  termios modes{};
  ::tcgetattr(slave_, &modes);
  return modes;
}

}  // namespace nixo::testing
