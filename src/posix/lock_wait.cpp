#include "posix/lock_wait.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "posix/system_facts.h"

namespace nixo {

namespace {

extern "C" void CutTheWaitShort(int) {}

// One of the real-time signals, which the C library leaves to programs.
int TimerSignal() { return SIGRTMAX - 2; }

// How often the timer cuts the wait short: a tick that comes just before
// the wait begins is followed by another.
constexpr long kTickNs = 100'000'000;

}  // namespace

bool SetLockWithin(int fd, const struct flock& wanted, double seconds) {
  struct flock lock = wanted;
  if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) return true;
  if (errno != EAGAIN && errno != EACCES && errno != EINTR) return false;
  if (seconds <= 0) {
    errno = ETIMEDOUT;
    return false;
  }

  const int signal = TimerSignal();
  struct sigaction cut {}, before{};
  cut.sa_handler = CutTheWaitShort;
  sigemptyset(&cut.sa_mask);
  cut.sa_flags = 0;  // no SA_RESTART: the wait ends with EINTR
  if (::sigaction(signal, &cut, &before) != 0) return false;
  sigset_t only, mask;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &only, &mask);

  sigevent event{};
  event.sigev_notify = SIGEV_THREAD_ID;
  event.sigev_signo = signal;
  event._sigev_un._tid = ::gettid();
  timer_t timer{};
  bool taken = false;
  int error = ETIMEDOUT;
  if (::timer_create(CLOCK_MONOTONIC, &event, &timer) == 0) {
    const itimerspec ticks{{0, kTickNs}, {0, kTickNs}};
    ::timer_settime(timer, 0, &ticks, nullptr);
    const double deadline = MonotonicSeconds() + seconds;
    for (;;) {
      lock = wanted;
      if (::fcntl(fd, F_OFD_SETLKW, &lock) == 0) {
        taken = true;
        break;
      }
      if (errno != EINTR) {
        error = errno;
        break;
      }
      if (MonotonicSeconds() >= deadline) break;
    }
    // No tick may outlive the handler: blocked, the timer gone, any tick
    // still pending taken.
    ::pthread_sigmask(SIG_BLOCK, &only, nullptr);
    ::timer_delete(timer);
    const timespec none{0, 0};
    while (::sigtimedwait(&only, nullptr, &none) == signal) {
    }
  } else {
    error = errno;
  }
  ::pthread_sigmask(SIG_SETMASK, &mask, nullptr);
  ::sigaction(signal, &before, nullptr);
  if (!taken) errno = error;
  return taken;
}

}  // namespace nixo
