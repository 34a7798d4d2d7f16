#include "nixo-setup/password_prompt.h"

#include <poll.h>
#include <signal.h>
#include <sodium.h>
#include <sys/signalfd.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <ctime>
#include <iostream>
#include <limits>
#include <string_view>
#include <vector>

#include "password/password_entry.h"
#include "password/password_hash.h"
#include "fault/fault.h"
#include "platform/key_decoder.h"
#include "posix/system_facts.h"
#include "posix/unique_fd.h"
#include "store/records.h"

namespace nixo {
namespace {

constexpr int kTries = 3;
const char* const kNoPassword = "anyone at the desk can read the messages";

// The terminal that cannot be used for the entry: `what` and the system's
// reason for `error`.
[[noreturn]] void FailErrno(const std::string& what, int error) {
  throw TextFault(FaultKind::kHost, what, error);
}

// One entry as NIXO's password box takes it: the keys in a password entry's
// one fixed buffer (wiped whole, the process kept out of core dumps).
struct Entry {
  PasswordEntry text;

  // Trailing blanks are no part of a password.
  std::string_view Password() const { return WithoutTrailingBlanks(text.View()); }
};

// The terminal without echo and line editing while an entry is typed, given
// back as it was however the entry ends. Ctrl-Z and Ctrl-V are keys of the
// password, as they are in NIXO, and XON and XOFF are not (the decoder
// passes over them there too); Ctrl-C and Ctrl-\ still end the
// program. The signals that end a program are held meanwhile and read from
// `signals`, so that the terminal is given back before one takes effect.
class QuietTerminal {
 public:
  QuietTerminal() {
    if (::tcgetattr(STDIN_FILENO, &saved_) != 0) FailErrno("cannot use the terminal", errno);
    sigemptyset(&held_);
    for (int s : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) sigaddset(&held_, s);
    ::sigprocmask(SIG_BLOCK, &held_, &savedMask_);
    signals_.reset(::signalfd(-1, &held_, SFD_CLOEXEC));
    termios quiet = KeysOneAtATime(saved_);
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHONL | IEXTEN);
    quiet.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
    quiet.c_cc[VSUSP] = _POSIX_VDISABLE;
    if (!signals_ || ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) != 0) {
      const int error = errno;
      Release();
      FailErrno("cannot use the terminal", error);
    }
  }
  ~QuietTerminal() {
    GiveBack();
    Release();
  }
  QuietTerminal(const QuietTerminal&) = delete;
  QuietTerminal& operator=(const QuietTerminal&) = delete;

  int signals() const { return signals_.get(); }

  // A held signal came: the terminal goes back, then the signal ends the
  // program as it would have.
  [[noreturn]] void EndBySignal() {
    signalfd_siginfo info{};
    const int s = ::read(signals_.get(), &info, sizeof info) == sizeof info
                      ? static_cast<int>(info.ssi_signo) : SIGTERM;
    GiveBack();
    std::cerr << "\nnixo-setup: ended; nothing was written" << std::endl;
    ::signal(s, SIG_DFL);
    Release();
    ::raise(s);
    ::_exit(128 + s);
  }

 private:
  // Keys typed and not yet read go too, so that no piece of a password
  // reaches the shell.
  void GiveBack() { ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_); }
  void Release() {
    signals_.reset();
    ::sigprocmask(SIG_SETMASK, &savedMask_, nullptr);
  }

  termios saved_{};
  sigset_t held_{};
  sigset_t savedMask_{};
  UniqueFd signals_;
};

// The keys of the terminal, in order; keys that came in the same read as
// the end of an entry wait for the next one.
struct KeyReader {
  KeyDecoder decoder;
  std::vector<Key> pending;

  ~KeyReader() { Drop(); }
  void Drop() {
    for (Key& key : pending) sodium_memzero(&key, sizeof key);
    pending.clear();
  }
};

// Milliseconds for poll until the decoder's deadline: -1 for none.
int UntilDeadline(const KeyDecoder& decoder) {
  const double left = decoder.Deadline() - MonotonicSeconds();
  if (std::isinf(left)) return -1;
  return left <= 0 ? 0 : static_cast<int>(std::ceil(left * 1000.0));
}

// Waits until the terminal has sent at least one more key.
void ReadKeys(QuietTerminal& terminal, KeyReader& reader) {
  std::array<char, 64> bytes{};
  for (;;) {
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {terminal.signals(), POLLIN, 0}};
    const int ready = ::poll(fds, 2, UntilDeadline(reader.decoder));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) FailErrno("cannot read the terminal", errno);
    if (fds[1].revents & POLLIN) terminal.EndBySignal();
    if (ready == 0) {
      reader.pending = reader.decoder.Expire(MonotonicSeconds());
    } else {
      const ssize_t n = ::read(STDIN_FILENO, bytes.data(), bytes.size());
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) {
        throw TextFault(FaultKind::kHost,
                        "the terminal went away while the password was typed; nothing was written");
      }
      reader.pending = reader.decoder.Feed(
          std::string_view(bytes.data(), static_cast<std::size_t>(n)), MonotonicSeconds());
      sodium_memzero(bytes.data(), bytes.size());
    }
    if (!reader.pending.empty()) return;
  }
}

// Reads keys into `entry` until it is complete. Keys typed after the 20th
// are dropped, so that none of them begins the next entry.
void ReadEntry(QuietTerminal& terminal, KeyReader& reader, Entry& entry) {
  entry.text.Wipe();
  for (;;) {
    if (reader.pending.empty()) ReadKeys(terminal, reader);
    std::size_t used = 0;
    bool complete = false;
    while (!complete && used < reader.pending.size()) {
      complete = entry.text.Take(reader.pending[used]) != PasswordEntry::Taken::kAdded;
      sodium_memzero(&reader.pending[used++], sizeof(Key));
    }
    reader.pending.erase(reader.pending.begin(), reader.pending.begin() + static_cast<std::ptrdiff_t>(used));
    if (!complete) continue;
    if (entry.text.Keys() == PasswordEntry::kMaxKeys) {
      reader.Drop();
      reader.decoder.Expire(std::numeric_limits<double>::infinity());  // whatever it held
      ::tcflush(STDIN_FILENO, TCIFLUSH);
      std::cerr << "\n(20 characters, the most a password holds: the entry ends there)";
    }
    return;
  }
}

std::string AskPrimaryPassword() {
  Entry first, second;
  for (int tries = 0; tries < kTries; ++tries) {
    {
      QuietTerminal terminal;
      KeyReader reader;
      std::cerr << "Primary password of the desk (up to 20 characters, Enter alone for none): "
                << std::flush;
      ReadEntry(terminal, reader, first);
      std::cerr << "\nThe same again: " << std::flush;
      ReadEntry(terminal, reader, second);
      std::cerr << std::endl;
    }
    if (first.Password() == second.Password()) {
      try {
        std::string field = HashPassword(first.Password());
        if (first.Password().empty()) {
          std::cerr << "nixo-setup: warning: no primary password, so " << kNoPassword << '\n';
        }
        return field;
      } catch (const Fault& e) {
        throw e.Followed("; nothing was written");  // the password check cannot run
      }
    }
    std::cerr << "nixo-setup: the two entries differ" << (tries + 1 < kTries ? "; once more\n" : "\n");
  }
  throw TextFault(FaultKind::kRequest, "no two entries were the same; nothing was written");
}

}  // namespace

std::string PrimaryPasswordForDesk() {
  if (::isatty(STDIN_FILENO) && ::isatty(STDERR_FILENO)) return AskPrimaryPassword();
  std::cerr << "nixo-setup: no terminal to ask for a password: the primary password is empty, so "
            << kNoPassword << '\n';
  return HashPassword("");
}

}  // namespace nixo
