#include "platform/terminal_host.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <string>
#include <utility>

#include <sodium.h>

#include "text/cp437.h"
#include "fault/fault.h"
#include "platform/terminal_caps.h"
#include "posix/system_facts.h"

namespace nixo {
namespace {

constexpr long kMaxEscapeDelayMs = 2000;

// How often a NIXO in the background looks whether the terminal is its
// own again. A shell that gives it back (fg) sends SIGCONT as well, which
// ends the wait at once: this only covers a foreground given without it.
constexpr double kForegroundCheck = 1.0;

// A resize, the two signals that end NIXO, and a stop from outside with the
// continuation after it.
constexpr int kHandledSignals[5] = {SIGWINCH, SIGTERM, SIGHUP, SIGCONT, SIGTSTP};

// The write end of the signal pipe. A signal handler reaches nothing but
// globals, so this one value lives outside the host.
volatile sig_atomic_t gSignalPipe = -1;

extern "C" void PassSignal(int sig) {
  const int savedErrno = errno;
  const unsigned char byte = static_cast<unsigned char>(sig);
  if (gSignalPipe >= 0) (void)!::write(gSignalPipe, &byte, 1);
  errno = savedErrno;
}

bool CodesetIsUtf8() {
  const char* codeset = ::nl_langinfo(CODESET);
  return codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
}

// The locale the environment names for the character type, or "" for none.
std::string NamedLocale() {
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return value;
  }
  return "";
}

bool NamesUtf8(std::string name) {
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name.find("utf-8") != std::string::npos || name.find("utf8") != std::string::npos;
}

// Sets the character type from the environment (only that: numbers and
// dates elsewhere keep the C locale) and tells whether the terminal takes
// UTF-8. A locale the environment names is believed; where it names none,
// as at a bare login or in a service, UTF-8 through C.UTF-8 is the likelier
// truth for today's terminals. A named locale that is not installed counts
// as UTF-8 only when its name says so. Without any UTF-8 locale, 7 bits are
// safe on every terminal.
bool UseTerminalLocale() {
  const std::string named = NamedLocale();
  if (std::setlocale(LC_CTYPE, "") != nullptr) {
    if (CodesetIsUtf8()) return true;
    if (!named.empty()) return false;
  } else if (!NamesUtf8(named)) {
    std::setlocale(LC_CTYPE, "C");
    return false;
  }
  if (std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr && CodesetIsUtf8()) return true;
  std::setlocale(LC_CTYPE, "C");
  return false;
}

// The terminal's type as the environment names it.
std::string TerminalType() {
  const char* type = std::getenv("TERM");
  return type != nullptr ? type : "";
}

Fault UnusableTerminal() {
  return TextFault(FaultKind::kHost,
                   "NIXO cannot use a terminal of type \"" + TerminalType() + "\"");
}

// The terminal's size as it tells it, or 0 x 0 when it tells none (a
// serial line).
winsize ToldSize() {
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) size = winsize{};
  return size;
}

bool ToldNoSize() {
  const winsize size = ToldSize();
  return size.ws_row == 0 || size.ws_col == 0;
}

// Why a terminal of a fixed size too small for NIXO is refused, and what
// would serve.
Fault NoRoom(int rows, int columns) {
  const bool narrow = columns < kColumns;
  const std::string needs = narrow ? "80 columns and 25 rows" : "25 rows";
  const std::string has = narrow ? std::to_string(columns) + " x " + std::to_string(rows)
                                 : std::to_string(rows);
  const std::string drop_in = narrow ? "the TTYColumns=80 and TTYRows=25 drop-in"
                                     : "the TTYRows=25 drop-in";
  return TextFault(FaultKind::kHost,
                   "NIXO needs " + needs +
                       "; this terminal tells no size, and TERM=" + TerminalType() + " has " + has +
                       ". Use a " + (narrow ? "terminal of 80 x 25" : "25-line terminal") + " (" +
                       drop_in + "), a VT320-class terminal (TERM=vt320), or a terminal emulator.");
}

// The line's speed in bits a second, 0 where it has none (a hangup).
int BitsPerSecond(speed_t speed) {
  static constexpr struct {
    speed_t speed;
    int bits;
  } kSpeeds[] = {{B50, 50},         {B75, 75},         {B110, 110},       {B134, 134},
                 {B150, 150},       {B200, 200},       {B300, 300},       {B600, 600},
                 {B1200, 1200},     {B1800, 1800},     {B2400, 2400},     {B4800, 4800},
                 {B9600, 9600},     {B19200, 19200},   {B38400, 38400},   {B57600, 57600},
                 {B115200, 115200}, {B230400, 230400}, {B460800, 460800}, {B921600, 921600}};
  for (const auto& s : kSpeeds) {
    if (s.speed == speed) return s.bits;
  }
  return speed == B0 ? 0 : 38400;
}

// The terminal opened again for writing, with a description of its own in
// which no write blocks, so that standard input and whatever runs after
// NIXO keep theirs as they are; none where it cannot be.
UniqueFd OpenForWriting() {
  UniqueFd fd(::open("/proc/self/fd/1", O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return fd;
  struct stat opened{};
  struct stat out{};
  if (::fstat(fd.get(), &opened) != 0 || ::fstat(STDOUT_FILENO, &out) != 0 ||
      opened.st_rdev != out.st_rdev || !S_ISCHR(opened.st_mode)) {
    return UniqueFd();
  }
  return fd;
}

bool SameFile(int a, int b) {
  struct stat first{};
  struct stat second{};
  return ::fstat(a, &first) == 0 && ::fstat(b, &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

// Milliseconds for poll: -1 for no end, never negative otherwise.
int PollTimeout(double seconds) {
  if (std::isinf(seconds)) return -1;
  if (seconds <= 0) return 0;
  return static_cast<int>(std::min(std::ceil(seconds * 1000.0), 1e9));
}

}  // namespace

double EscapeWait(const char* escdelay) {
  if (escdelay == nullptr || *escdelay < '0' || *escdelay > '9') return key_wait::kEscape;
  char* end = nullptr;
  errno = 0;
  const long ms = std::strtol(escdelay, &end, 10);
  if (errno != 0 || *end != '\0' || ms > kMaxEscapeDelayMs) return key_wait::kEscape;
  return static_cast<double>(ms) / 1000.0;
}

std::string ScreenText(const TextScreen& screen, bool sevenBit) {
  std::vector<std::string> rows;
  for (int row = 1; row <= kRows; ++row) {
    std::string text = screen.RowText(row);
    // Blank, the character 0 and 255 all show as nothing.
    const std::size_t end = text.find_last_not_of(std::string(" \0\xFF", 3));
    text.erase(end == std::string::npos ? 0 : end + 1);
    rows.push_back(sevenBit ? Cp437ToAscii(text) : Cp437ToUtf8(text));
  }
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  std::string out;
  for (const std::string& row : rows) out += row + "\n";
  return out;
}

std::vector<std::string> BreakAtBlanks(const std::string& text, std::size_t width) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(start, end - start);
    if (start == 0) {
      line = word;
    } else if (line.size() + 1 + word.size() > width) {
      lines.push_back(line);
      line = word;
    } else {
      line += " " + word;
    }
    start = end + 1;
  }
  lines.push_back(line);
  return lines;
}

void TellStartupFailure(const std::string& text) {
  if (::isatty(STDOUT_FILENO) && !SameFile(STDOUT_FILENO, STDERR_FILENO)) {
    std::string shown;
    for (const std::string& line : BreakAtBlanks(text, kColumns)) shown += line + "\r\n";
    std::fwrite(shown.data(), 1, shown.size(), stdout);
    std::fflush(stdout);
  }
  std::fprintf(stderr, "%s\n", text.c_str());
}

TerminalHost::TerminalHost(TextScreen& screen) : screen_(screen) {
  if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO) ||
      ::tcgetattr(STDIN_FILENO, &savedTermios_) != 0) {
    throw TextFault(FaultKind::kHost, "NIXO needs a terminal");
  }
  const bool sevenBit = !UseTerminalLocale();
  if (sevenBit) decoder_.ReadCodeset(::nl_langinfo(CODESET));
  decoder_.SetEscapeWait(EscapeWait(std::getenv("ESCDELAY")));
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
    throw TextFault(FaultKind::kHost, "NIXO cannot watch for signals", errno);
  }
  pipe_[0].reset(ends[0]);
  pipe_[1].reset(ends[1]);
  gSignalPipe = pipe_[1].get();
  struct sigaction action{};
  action.sa_handler = PassSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a wait wakes up
  for (std::size_t i = 0; i < savedActions_.size(); ++i) {
    ::sigaction(kHandledSignals[i], nullptr, &savedActions_[i]);
    // A stop ignored by whoever started NIXO stays ignored.
    if (kHandledSignals[i] == SIGTSTP && savedActions_[i].sa_handler == SIG_IGN) continue;
    ::sigaction(kHandledSignals[i], &action, nullptr);
  }
  // Every other signal that ends NIXO, and a crash, gives the terminal
  // back on the way out as well.
  fatal_.emplace(kHandledSignals);

  try {
    caps_ = ReadTerminalCaps(TerminalType(), sevenBit, BitsPerSecond(::cfgetospeed(&savedTermios_)));
  } catch (const Fault&) {
    Restore();
    throw UnusableTerminal();
  }
  // Without cursor addressing (a dumb terminal, a hardcopy one) no screen
  // can be drawn: refused like a type terminfo does not know.
  if (caps_.cup.empty() || caps_.clear.empty()) {
    Restore();
    throw UnusableTerminal();
  }
  // A terminal that tells no size cannot be made larger: one too small ends
  // NIXO now, saying what would serve. A window that can be resized is told
  // so on the screen until it is large enough.
  Resize();
  if (ToldNoSize() && TooSmall()) {
    Restore();
    throw NoRoom(rows_, columns_);
  }
  reopened_ = OpenForWriting();
  out_ = reopened_.get();
  if (out_ < 0) {
    // Standard output itself, made non-blocking while NIXO runs.
    savedOutFlags_ = ::fcntl(STDOUT_FILENO, F_GETFL);
    out_ = STDOUT_FILENO;
    if (savedOutFlags_ >= 0) ::fcntl(STDOUT_FILENO, F_SETFL, savedOutFlags_ | O_NONBLOCK);
  }
  if (!TakeTerminal()) {
    const int error = errno;
    Restore();
    throw TextFault(FaultKind::kHost, "NIXO cannot set the terminal's modes", error);
  }
  // A paste comes bracketed, so that it can never pass for typed keys.
  decoder_.TakePasteMarks(!caps_.pasteOn.empty());
}

TerminalHost::~TerminalHost() {
  try {
    Finish();
  } catch (...) {
    // Nothing more can be done for the terminal here.
  }
}

bool TerminalHost::TakeTerminal() {
  termios raw = KeysOneAtATime(savedTermios_);
  // Ctrl-C, Ctrl-Z and Ctrl-\ are keys, and so are CR and a BREAK; XON and
  // XOFF reach the decoder, which passes over them. The output goes out as
  // written: the frame writer moves down a row by a bare line feed.
  raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INLCR | IGNCR | IXON | PARMRK);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHONL | ISIG | IEXTEN);
  // Nothing is written before the modes are NIXO's.
  if (!SetModes(raw)) return false;
  tookTerminal_ = true;
  PrepareWayBack();
  Send(Format(caps_, caps_.smcup) + caps_.pasteOn);
  pen_ = Pen{};  // written whole next
  statusLineOn_ = false;
  showingTooSmall_ = false;
  return true;
}

bool TerminalHost::SetModes(const termios& modes) {
  while (::tcsetattr(STDIN_FILENO, TCSANOW, &modes) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

bool TerminalHost::InForeground() const {
  // A terminal that is not the controlling one (no job control), or one
  // without a foreground group, is taken away by nobody.
  const pid_t foreground = ::tcgetpgrp(STDIN_FILENO);
  return foreground <= 0 || foreground == ::getpgrp();
}

void TerminalHost::AwaitForeground() {
  if (InForeground()) return;
  // Continued in the background (SIGCONT after a stop, or bg): the shell
  // has the terminal, its modes and its screen. A write would land among
  // its lines and a change of modes would stop NIXO (SIGTTOU), so nothing
  // goes to the terminal, nor is read from it, until it is NIXO's again.
  LetTerminalGo();
  while (terminated_ == 0 && !InForeground()) {
    if (SignalWithin(kForegroundCheck)) NoteSignals();
    if (stopAsked_) {
      stopAsked_ = false;
      Suspend();
    }
  }
}

void TerminalHost::PrepareWayBack() {
  if (!fatal_ || !tookTerminal_) return;
  // As Finish gives it back, with nothing known of the pen: a signal may
  // come in the middle of a frame.
  const std::string bytes = RestoreTerminal(caps_, Pen{}) + caps_.pasteOff +
                            Format(caps_, caps_.rmcup) + Format(caps_, caps_.clear);
  fatal_->Arm(out_, bytes, STDIN_FILENO, savedTermios_);
}

void TerminalHost::GiveTerminalBack(bool clear) {
  // Continued in the background and not yet back in the foreground: the
  // terminal is the shell's already, and a change of its modes would stop
  // NIXO on its way out (SIGTTOU).
  if (!InForeground()) {
    LetTerminalGo();
    return;
  }
  std::string bytes = RestoreTerminal(caps_, pen_) + caps_.pasteOff + Format(caps_, caps_.rmcup);
  // The shell's screen cleared in its default colours, whether or not the
  // terminal had a screen of its own for NIXO.
  if (clear) bytes += Format(caps_, caps_.clear);
  if (!Send(bytes) && terminated_ != 0) {
    // Held by flow control: what waits is dropped, so that the way back
    // goes first, as far as the line takes it now.
    ::tcflush(STDOUT_FILENO, TCOFLUSH);
    (void)!::write(out_, bytes.data(), bytes.size());
  }
  pen_ = Pen{};
  statusLineOn_ = false;
  // The bytes are on their way, the modes go back at once: the line does
  // not have to take them first.
  SetModes(savedTermios_);
  LetTerminalGo();
}

void TerminalHost::LetTerminalGo() {
  tookTerminal_ = false;
  if (fatal_) fatal_->Disarm();
}

void TerminalHost::GiveUp() {
  SetModes(savedTermios_);
  Restore();
}

bool TerminalHost::TooSmall() const {
  return (rows_ < kRows && !caps_.statusLine) || columns_ < kColumns;
}

void TerminalHost::ChooseRows() {
  caps_.statusLine = caps_.hasStatusLine && rows_ == kRows - 1 && columns_ >= kColumns;
  if (!caps_.statusLine) StatusLineOff();
}

bool TerminalHost::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(out_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      // The terminal is gone (a hangup): the program ends as it would on one.
      if (terminated_ == 0) terminated_ = SIGHUP;
      return false;
    }
    if (terminated_ != 0) return false;
    // The line takes nothing now (flow control holds it): wait for room or
    // a signal, whichever comes first.
    pollfd fds[2] = {{out_, POLLOUT, 0}, {pipe_[0].get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) > 0 && (fds[1].revents & POLLIN)) NoteSignals();
  }
  return true;
}

void TerminalHost::StatusLineOff() {
  if (!statusLineOn_) return;
  statusLineOn_ = false;
  Send(nixo::StatusLineOff(caps_));
}

void TerminalHost::ShowTooSmall() {
  // '\x01' is a blank that does not break: a size stays on one line.
  const std::string text = "NIXO needs a terminal of at least 80\x01x\x01" "25; this one is " +
                           std::to_string(columns_) + "\x01x\x01" + std::to_string(rows_) + ".";
  std::string bytes = RestoreTerminal(caps_, pen_) + Format(caps_, caps_.clear);
  // Broken at blanks to fit however narrow the terminal is.
  int row = 0;
  for (std::string line : BreakAtBlanks(text, static_cast<std::size_t>(std::max(columns_, 1)))) {
    if (row >= std::max(rows_, 1)) break;
    std::replace(line.begin(), line.end(), '\x01', ' ');
    line.resize(std::min(line.size(), static_cast<std::size_t>(std::max(columns_, 1))));
    bytes += Format(caps_, caps_.cup, row++, 0) + line;
  }
  bytes += Format(caps_, caps_.civis);
  Send(bytes);
  showingTooSmall_ = true;
  pen_ = Pen{};  // the model comes back whole once there is room
}

void TerminalHost::Present() {
  if (finished_ || !tookTerminal_) return;
  if (TooSmall()) {
    if (!showingTooSmall_) ShowTooSmall();
  } else {
    PresentFrame();
  }
  // A signal to end that came while the line took nothing ends here: its
  // byte in the pipe has been read, no wait would see it.
  ThrowIfTerminated();
}

void TerminalHost::PresentFrame() {
  Frame next;
  next.cells = screen_.cells();
  next.cursor = screen_.cursor();
  if (pen_.known && next.cells == shown_.cells && next.cursor == shown_.cursor) return;
  // The cursor may have been moved by a stray write (a kernel message, line
  // noise): after a quiet second it is placed by an absolute move first.
  constexpr double kQuiet = 1.0;
  if (pen_.known && Monotonic() - lastSent_ >= kQuiet) pen_.row = pen_.column = 0;
  const std::string bytes = WriteFrame(shown_, next, caps_, pen_);
  shown_ = next;
  showingTooSmall_ = false;
  if (caps_.statusLine) statusLineOn_ = true;
  Send(bytes);
  lastSent_ = Monotonic();
}

void TerminalHost::Resize() {
  const winsize size = ToldSize();
  const bool told = size.ws_row > 0 && size.ws_col > 0;
  rows_ = told ? size.ws_row : caps_.typeRows;
  columns_ = told ? size.ws_col : caps_.typeColumns;
  ChooseRows();
  pen_ = Pen{};  // after a resize the terminal's contents are anyone's guess
  showingTooSmall_ = false;  // the notice names the size, so it is shown anew
  PrepareWayBack();  // row 25 may have moved to the status line or off it
}

void TerminalHost::NoteSignals() {
  unsigned char sig = 0;
  while (::read(pipe_[0].get(), &sig, 1) == 1) {
    if (sig == SIGWINCH) {
      resized_ = true;
    } else if (sig == SIGTSTP) {
      stopAsked_ = true;
    } else if (sig == SIGCONT) {
      continued_ = true;
    } else if (terminated_ == 0) {
      terminated_ = sig;
    }
  }
}

void TerminalHost::ActOnSignals() {
  if (terminated_ != 0) return;
  if (stopAsked_) {
    stopAsked_ = false;
    Suspend();
  }
  if (continued_) {
    // Stopped without a word (SIGSTOP), or back from Suspend: whoever had
    // the terminal meanwhile may have changed its modes and its screen.
    AwaitForeground();
    continued_ = false;  // a continuation during the wait is answered too
    if (terminated_ != 0) return;
    // A terminal whose modes cannot be set is gone, as after a hangup.
    if (!TakeTerminal()) {
      terminated_ = SIGHUP;
      return;
    }
    resized_ = true;
  }
  if (resized_) {
    resized_ = false;
    Resize();
  }
}

void TerminalHost::TakeSignals() {
  NoteSignals();
  ActOnSignals();
}

void TerminalHost::Suspend() {
  if (tookTerminal_) GiveTerminalBack(false);
  // Stopped by the signal's own action; a process that no shell controls
  // (a kiosk) is not stopped, and goes on at once.
  struct sigaction stop{};
  struct sigaction ours{};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  ::sigaction(SIGTSTP, &stop, &ours);
  ::raise(SIGTSTP);
  ::sigaction(SIGTSTP, &ours, nullptr);
  NoteSignals();
  continued_ = true;
}

void TerminalHost::ThrowIfTerminated() const {
  if (terminated_ != 0) throw HostTerminated{terminated_};
}

void TerminalHost::ReadTerminal() {
  char bytes[256];
  const ssize_t n = ::read(STDIN_FILENO, bytes, sizeof bytes);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (n <= 0) {
    // End of input or an error: the terminal is gone, and the program ends
    // as it would on a hangup.
    if (terminated_ == 0) terminated_ = SIGHUP;
    return;
  }
  std::vector<Key> decoded =
      decoder_.Feed(std::string_view(bytes, static_cast<std::size_t>(n)), Monotonic());
  // What was typed may be a password: no copy stays behind but the queue's.
  ::sodium_memzero(bytes, sizeof bytes);
  for (Key& key : decoded) {
    Queue(key);
    ::sodium_memzero(&key, sizeof key);
  }
}

void TerminalHost::Queue(const Key& key) {
  if (key == kRedrawKey) {
    // Taken here: typed, the next present redraws once; in a paste, no key.
    if (!pasting_) {
      RedrawWhole();
      redrawAsked_ = true;
    }
  } else if (key == Key::kPasteBegin) {
    pasting_ = true;
    paste_.BeginPaste();
  } else if (key == Key::kPasteEnd) {
    pasting_ = false;
  } else if (!pasting_) {
    keys_.push_back({key, false});
  } else if (paste_.Wanted()) {
    keys_.push_back({key, true});
  }
}

Key TerminalHost::TakeKey() {
  Key& first = keys_.front().key;
  const Key key = first;
  ::sodium_memzero(&first, sizeof first);
  keys_.pop_front();
  return key;
}

void TerminalHost::BeginField() { paste_.BeginField(); }

void TerminalHost::EndField() {
  paste_.EndField();
  // What is left of the paste was meant for the field that has ended.
  for (auto it = keys_.begin(); it != keys_.end();) {
    if (it->pasted) {
      ::sodium_memzero(&it->key, sizeof it->key);
      it = keys_.erase(it);
    } else {
      ++it;
    }
  }
}

bool TerminalHost::AwaitKey(double deadline, bool present) {
  redrawAsked_ = false;
  for (;;) {
    ActOnSignals();
    ThrowIfTerminated();
    // While the terminal is too small the keys stay queued: nobody can see
    // what they would act on.
    if (!keys_.empty() && !TooSmall()) return true;
    if (present) Present();

    const double until = std::min(deadline, decoder_.Deadline());
    // The desk is watched only while no key waits: a change taken while the
    // terminal is too small waits in the queue, and its descriptor, which
    // stays readable until the routine empties it, would end every wait at
    // once. A negative descriptor (no desk watched) is passed over by poll.
    const int desk = keys_.empty() ? deskFd_ : -1;
    pollfd fds[3] = {{STDIN_FILENO, POLLIN, 0}, {pipe_[0].get(), POLLIN, 0}, {desk, POLLIN, 0}};
    const int ready = ::poll(fds, 3, PollTimeout(until - Monotonic()));
    bool read = false;
    if (ready < 0 && errno != EINTR) {
      throw TextFault(FaultKind::kHost, "NIXO cannot wait for keys", errno);
    }
    if (ready > 0) {
      if (fds[1].revents & POLLIN) TakeSignals();
      if (fds[2].revents & POLLIN) keys_.push_back({Key::kDeskChanged, false});
      if (fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
        ReadTerminal();
        read = true;
      }
    }
    const double now = Monotonic();
    // Held bytes give up only once a poll has shown that nothing more came.
    if (!read && now >= decoder_.Deadline()) {
      for (Key& key : decoder_.Expire(now)) {
        Queue(key);
        ::sodium_memzero(&key, sizeof key);
      }
    }
    ThrowIfTerminated();
    if (!keys_.empty() && !TooSmall()) return true;
    if (now >= deadline) return false;
  }
}

Key TerminalHost::PollKey() {
  if (!AwaitKey(Monotonic(), false)) return Key::kNone;
  return TakeKey();
}

bool TerminalHost::PollKeystroke() {
  if (AwaitKey(Monotonic(), false)) {
    TakeKey();
    return true;
  }
  return std::exchange(redrawAsked_, false);
}

Key TerminalHost::ReadKey() {
  AwaitKey(std::numeric_limits<double>::infinity());
  return TakeKey();
}

Key TerminalHost::WaitKey(double seconds) {
  if (!AwaitKey(Monotonic() + seconds)) return Key::kNone;
  return TakeKey();
}

// The pause counts from when the screen is on the glass: at 9600 baud the
// title alone takes three seconds to arrive.
void TerminalHost::Pause(double seconds) {
  ThrowIfTerminated();
  Present();
  DrainOutput();
  AwaitKey(Monotonic() + seconds);
}

void TerminalHost::Sleep(double seconds) {
  ThrowIfTerminated();
  Present();
  const double deadline = Monotonic() + seconds;
  for (double left = seconds; left > 0; left = deadline - Monotonic()) {
    if (SignalWithin(left)) {
      TakeSignals();
      ThrowIfTerminated();
      Present();  // a resize shows at once
    }
  }
}

bool TerminalHost::SignalWithin(double seconds) {
  pollfd signals{pipe_[0].get(), POLLIN, 0};
  return ::poll(&signals, 1, PollTimeout(seconds)) > 0;
}

void TerminalHost::DrainOutput() {
  // What waits in the line's queue is waited out in steps, so that a signal
  // to end is taken at once; then the last bytes on their way.
  constexpr double kDrainStep = 0.02;
  for (;;) {
    int queued = 0;
    if (::ioctl(STDOUT_FILENO, TIOCOUTQ, &queued) != 0 || queued <= 0) break;
    if (SignalWithin(kDrainStep)) {
      TakeSignals();
      ThrowIfTerminated();
    }
  }
  while (::tcdrain(STDOUT_FILENO) != 0 && errno == EINTR) {
    TakeSignals();
    ThrowIfTerminated();
  }
}

double TerminalHost::Monotonic() { return MonotonicSeconds(); }

DateSerial TerminalHost::CurrentDateSerial() { return nixo::CurrentDateSerial(); }

void TerminalHost::Finish() {
  if (finished_) return;
  finished_ = true;
  if (tookTerminal_) {
    if (statusLineOn_ && !caps_.statusLine) StatusLineOff();
    GiveTerminalBack(true);
  }
  Restore();
}

void TerminalHost::FinishShowingText() {
  Finish();
  const std::string text = ScreenText(screen_, caps_.sevenBit);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void TerminalHost::Restore() {
  fatal_.reset();  // before the descriptor it writes to closes
  reopened_.reset();
  if (out_ == STDOUT_FILENO && savedOutFlags_ >= 0) ::fcntl(STDOUT_FILENO, F_SETFL, savedOutFlags_);
  out_ = -1;
  for (std::size_t i = 0; i < savedActions_.size(); ++i) {
    ::sigaction(kHandledSignals[i], &savedActions_[i], nullptr);
  }
  gSignalPipe = -1;
  for (UniqueFd& fd : pipe_) fd.reset();
}

}  // namespace nixo
