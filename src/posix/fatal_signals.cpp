#include "posix/fatal_signals.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace nixo {
namespace {

// Every signal whose default action ends the process, the real-time ones
// apart (see CaughtSignals). SIGKILL cannot be caught.
constexpr int kEndingSignals[] = {
    SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP,   SIGABRT, SIGBUS,  SIGFPE, SIGUSR1,
    SIGSEGV, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,   SIGXCPU, SIGXFSZ, SIGVTALRM,
    SIGPROF, SIGIO,   SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};

constexpr std::size_t kStackBytes = 64 * 1024;

// What the handler gives back. A signal handler reaches nothing but
// globals, so this lives outside the object that fills it.
struct WayBack {
  volatile sig_atomic_t armed = 0;
  pid_t pid = 0;
  int fd = -1;
  int terminal = -1;
  termios modes{};
  std::size_t length = 0;
  char bytes[FatalSignals::kMaxBytes] = {};
};
WayBack gWayBack;

// The dispositions found, for the signals caught.
struct sigaction gFound[NSIG];
bool gCaught[NSIG] = {};
bool gStackSet = false;

bool OwnsTerminal(int terminal) {
  // A terminal that is not the controlling one, or one without a
  // foreground group, is nobody else's.
  const pid_t foreground = ::tcgetpgrp(terminal);
  return foreground <= 0 || foreground == ::getpgrp();
}

// Writes what the terminal takes now; where it takes nothing (flow control
// holds the line), what waits is dropped and the rest tried once more.
void WriteWayBack(const WayBack& back) {
  const char* at = back.bytes;
  std::size_t left = back.length;
  bool flushed = false;
  while (left > 0) {
    const ssize_t n = ::write(back.fd, at, left);
    if (n > 0) {
      at += n;
      left -= static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN && !flushed) {
      ::tcflush(back.terminal, TCOFLUSH);
      flushed = true;
    } else {
      return;
    }
  }
}

extern "C" void GiveBackAndEnd(int sig) {
  if (gWayBack.armed != 0 && ::getpid() == gWayBack.pid && OwnsTerminal(gWayBack.terminal)) {
    gWayBack.armed = 0;
    WriteWayBack(gWayBack);
    while (::tcsetattr(gWayBack.terminal, TCSANOW, &gWayBack.modes) != 0 && errno == EINTR) {
    }
  }
  // The signal's own action ends the program, as if nothing had caught it.
  struct sigaction fallBack{};
  fallBack.sa_handler = SIG_DFL;
  sigemptyset(&fallBack.sa_mask);
  ::sigaction(sig, &fallBack, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  ::raise(sig);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::_exit(128 + sig);
}

bool IsDefault(const struct sigaction& action) {
  return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_DFL;
}

sigset_t CaughtSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig = 1; sig < NSIG; ++sig) {
    if (gCaught[sig]) sigaddset(&set, sig);
  }
  return set;
}

}  // namespace

FatalSignals::FatalSignals(std::span<const int> takenElsewhere) {
  stack_t current{};
  if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) != 0) {
    const std::size_t size = std::max(kStackBytes, static_cast<std::size_t>(SIGSTKSZ));
    stack_ = std::make_unique<char[]>(size);
    stack_t ours{};
    ours.ss_sp = stack_.get();
    ours.ss_size = size;
    gStackSet = ::sigaltstack(&ours, nullptr) == 0;
    if (!gStackSet) stack_.reset();
  }

  struct sigaction action{};
  action.sa_handler = GiveBackAndEnd;
  // One handler at a time: a second signal waits, and the first one ends
  // the program.
  sigfillset(&action.sa_mask);
  action.sa_flags = SA_ONSTACK;
  auto catchOne = [&](int sig) {
    if (std::find(takenElsewhere.begin(), takenElsewhere.end(), sig) != takenElsewhere.end()) {
      return;
    }
    if (::sigaction(sig, nullptr, &gFound[sig]) != 0 || !IsDefault(gFound[sig])) return;
    gCaught[sig] = ::sigaction(sig, &action, nullptr) == 0;
  };
  for (const int sig : kEndingSignals) catchOne(sig);
  // The real-time signals end the process too; the C library keeps the
  // first few for itself, below SIGRTMIN.
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) catchOne(sig);
}

FatalSignals::~FatalSignals() {
  Disarm();
  for (int sig = 1; sig < NSIG; ++sig) {
    if (!gCaught[sig]) continue;
    ::sigaction(sig, &gFound[sig], nullptr);
    gCaught[sig] = false;
  }
  if (gStackSet) {
    stack_t none{};
    none.ss_flags = SS_DISABLE;
    ::sigaltstack(&none, nullptr);
    gStackSet = false;
  }
}

void FatalSignals::Arm(int fd, std::string_view bytes, int terminal, const termios& modes) {
  // No handler sees the way back half written.
  const sigset_t caught = CaughtSet();
  sigset_t before;
  ::sigprocmask(SIG_BLOCK, &caught, &before);
  gWayBack.pid = ::getpid();
  gWayBack.fd = fd;
  gWayBack.terminal = terminal;
  gWayBack.modes = modes;
  gWayBack.length = std::min(bytes.size(), kMaxBytes);
  std::memcpy(gWayBack.bytes, bytes.data(), gWayBack.length);
  gWayBack.armed = 1;
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
}

void FatalSignals::Disarm() { gWayBack.armed = 0; }

}  // namespace nixo
