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
#include <stdexcept>
#include <string>

#include <sodium.h>

#include "dos/cp437.h"
#include "platform/status_line.h"
#include "screen/palette.h"

#define NCURSES_WIDECHAR 1
#define NCURSES_NOMACROS 1
#include <curses.h>

namespace nixo {
namespace {

// The curses colours are the palette's in the ANSI order.
static_assert(COLOR_BLACK == AnsiColour(0) && COLOR_BLUE == AnsiColour(1) &&
              COLOR_GREEN == AnsiColour(2) && COLOR_CYAN == AnsiColour(3) &&
              COLOR_RED == AnsiColour(4) && COLOR_MAGENTA == AnsiColour(5) &&
              COLOR_YELLOW == AnsiColour(6) && COLOR_WHITE == AnsiColour(7));

// How long the bytes of a key sequence may straggle unless ESCDELAY says
// otherwise: an ESC with nothing after it for this long is the Esc key.
// Short enough to look immediate, long enough for ssh and 9600 baud.
constexpr double kEscapeWait = 0.100;
constexpr long kMaxEscapeDelayMs = 2000;

constexpr int kHandledSignals[3] = {SIGWINCH, SIGTERM, SIGHUP};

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

// A terminfo string that the terminal has.
bool Has(const char* capability) {
  return capability != nullptr && capability != reinterpret_cast<char*>(-1);
}

// The terminal's type as the environment names it.
std::string TerminalType() {
  const char* type = std::getenv("TERM");
  return type != nullptr ? type : "";
}

std::runtime_error UnusableTerminal() {
  return std::runtime_error("NIXO cannot use a terminal of type \"" + TerminalType() + "\"");
}

// A terminal that tells no size of its own (a serial line says 0 x 0): its
// size is the one terminfo gives for its type.
bool ReportsNoSize() {
  winsize size{};
  return ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0;
}

// Why a terminal of a fixed size too small for NIXO is refused, and what
// would serve.
std::runtime_error NoRoom() {
  const bool narrow = COLS < kColumns;
  const std::string needs = narrow ? "80 columns and 25 rows" : "25 rows";
  const std::string has = narrow ? std::to_string(COLS) + " x " + std::to_string(LINES)
                                 : std::to_string(LINES);
  const std::string drop_in = narrow ? "the TTYColumns=80 and TTYRows=25 drop-in"
                                     : "the TTYRows=25 drop-in";
  return std::runtime_error("NIXO needs " + needs + "; this terminal tells no size, and TERM=" +
                            TerminalType() + " has " + has + ". Use a " +
                            (narrow ? "terminal of 80 x 25" : "25-line terminal") + " (" +
                            drop_in + "), a VT320-class terminal (TERM=vt320), or a terminal "
                            "emulator.");
}

std::string TerminfoString(const char* name) {
  const char* value = tigetstr(name);
  return Has(value) ? value : "";
}

// The strings for a status line the host may write and that takes a whole
// row (terminfo hs, tsl and fsl, escapes allowed on it, no narrower than 80
// columns), or false when the terminal has no such line.
bool ReadStatusLine(StatusLineCodes& codes) {
  const char* to = tigetstr("tsl");
  const int width = tigetnum("wsl");
  if (tigetflag("hs") <= 0 || tigetflag("eslok") <= 0 || !Has(to) ||
      !Has(tigetstr("fsl")) || (width >= 0 && width < kColumns)) {
    return false;
  }
  codes.to = tiparm(to, 0);
  codes.from = TerminfoString("fsl");
  codes.off = TerminfoString("dsl");
  codes.plain = TerminfoString("sgr0");
  codes.bold = TerminfoString("bold");
  codes.blink = TerminfoString("blink");
  codes.reverse = TerminfoString("rev");
  codes.lineSetOn = TerminfoString("smacs");
  codes.lineSetOff = TerminfoString("rmacs");
  codes.lineSet = TerminfoString("acsc");
  return true;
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
  if (escdelay == nullptr || *escdelay < '0' || *escdelay > '9') return kEscapeWait;
  char* end = nullptr;
  errno = 0;
  const long ms = std::strtol(escdelay, &end, 10);
  if (errno != 0 || *end != '\0' || ms > kMaxEscapeDelayMs) return kEscapeWait;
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
    throw std::runtime_error("NIXO needs a terminal");
  }
  sevenBit_ = !UseTerminalLocale();
  if (sevenBit_) decoder_.ReadCodeset(::nl_langinfo(CODESET));
  escapeWait_ = EscapeWait(std::getenv("ESCDELAY"));
  if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
    throw std::runtime_error(std::string("NIXO cannot watch for signals: ") + std::strerror(errno));
  }
  // Our handlers go in before ncurses starts, so that it leaves these
  // signals to us (it only takes over signals left at their defaults).
  gSignalPipe = pipe_[1];
  struct sigaction action{};
  action.sa_handler = PassSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a wait wakes up
  for (std::size_t i = 0; i < savedActions_.size(); ++i) {
    ::sigaction(kHandledSignals[i], &action, &savedActions_[i]);
  }

  use_tioctl(TRUE);  // the size from the terminal, not from stale LINES/COLUMNS
  term_ = newterm(nullptr, stdout, stdin);
  if (term_ == nullptr) {
    Restore();
    throw UnusableTerminal();
  }
  set_term(term_);
  // Without cursor addressing (a dumb terminal, a hardcopy one) no screen
  // can be drawn: refused like a type terminfo does not know.
  if (!Has(tigetstr("cup"))) {
    GiveUp();
    throw UnusableTerminal();
  }
  // A terminal that tells no size cannot be made larger: one too small ends
  // NIXO now, saying what would serve. A window that can be resized is told
  // so on the screen until it is large enough.
  hasStatusLine_ = ReadStatusLine(statusCodes_);
  ChooseRows();
  if (ReportsNoSize() && TooSmall()) {
    const std::runtime_error why = NoRoom();
    GiveUp();
    throw why;
  }
  raw();  // Ctrl-C, Ctrl-Z, Ctrl-\ and Ctrl-S are keys
  noecho();
  nonl();
  typeahead(-1);  // always finish the screen, however many keys wait
  leaveok(stdscr, FALSE);
  scrollok(stdscr, FALSE);
  // A paste comes bracketed, so that it can never pass for typed keys.
  if (const char* on = tigetstr("BE"); Has(on)) {
    const char* off = tigetstr("BD");
    pasteOff_ = Has(off) ? off : "\x1b[?2004l";
    putp(on);
    std::fflush(stdout);  // putp writes through stdio, the screen does not
  }

  if (has_colors() && start_color() == OK) {
    sixteenColours_ = COLORS >= 16 && COLOR_PAIRS >= 128;
    colour_ = sixteenColours_ || COLOR_PAIRS >= 64;
  }
  if (colour_) {
    const int foregrounds = sixteenColours_ ? 16 : 8;
    // ncurses goes back to pair 0 after every update. With the terminal's
    // default colours there, that return costs the fewest bytes; white on
    // black then needs a pair of its own.
    ownPairZero_ = COLOR_PAIRS > foregrounds * 8 && use_default_colors() == OK;
    if (!ownPairZero_) assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    for (int bg = 0; bg < 8; ++bg) {
      for (int fg = 0; fg < foregrounds; ++fg) {
        const short pair = PairOf(fg, bg);
        if (pair == 0) continue;
        const short fgColour = static_cast<short>(AnsiColour(fg) + (fg >= 8 ? 8 : 0));
        init_pair(pair, fgColour, static_cast<short>(AnsiColour(bg)));
      }
    }
  }
  // The terminal's size as it is now (ncurses may have read it before a
  // resize we were not yet watching).
  Resize();
}

TerminalHost::~TerminalHost() {
  try {
    Finish();
  } catch (...) {
    // Nothing more can be done for the terminal here.
  }
}

short TerminalHost::PairOf(int fg, int bg) const {
  const int index = sixteenColours_ ? bg * 16 + fg : bg * 8 + (fg & 7);
  if (ownPairZero_) return static_cast<short>(index + 1);
  // Numbered so that white on black (7 on 0) falls on pair 0.
  return static_cast<short>(index ^ 7);
}

void TerminalHost::DrawCell(int row, int column, const Cell& cell) {
  const int fg = cell.attr & 0x0F;
  const int bg = (cell.attr >> 4) & 0x07;
  attr_t attrs = (cell.attr & 0x80) ? A_BLINK : A_NORMAL;
  short pair = 0;
  if (colour_) {
    pair = PairOf(fg, bg);
    if (!sixteenColours_ && fg >= 8) attrs |= A_BOLD;
  } else {
    const MonochromeLook look = LookWithoutColour(cell.attr);
    if (look.reverse) attrs |= A_REVERSE;
    if (look.bold) attrs |= A_BOLD;
  }
  wchar_t glyph[2] = {static_cast<wchar_t>(Cp437ToUnicode(cell.ch)), L'\0'};
  if (sevenBit_) {
    // Lines and boxes in the terminal's line-drawing set (ncurses falls
    // back to ASCII where the terminal has none), the rest as stand-ins.
    if (const char letter = Cp437LineDrawing(cell.ch); letter != '\0') {
      const chtype drawn = NCURSES_ACS(letter);
      glyph[0] = static_cast<wchar_t>(drawn & A_CHARTEXT);
      attrs |= drawn & A_ALTCHARSET;
    } else {
      glyph[0] = static_cast<wchar_t>(Cp437ToAscii(cell.ch));
    }
  }
  cchar_t shown;
  setcchar(&shown, glyph, attrs, pair, nullptr);
  // The bottom right cell reports an error (the cursor cannot move past
  // it) but is drawn all the same.
  mvwadd_wch(stdscr, row - 1, column - 1, &shown);
}

void TerminalHost::ShowCursor(const Cursor& cursor) {
  // On the status line the cursor cannot wait: it is hidden at the end of
  // row 24 meanwhile.
  const bool onStatusLine = onStatusLine_ && cursor.row == kRows;
  const int mode = !cursor.visible || onStatusLine ? 0 : (cursor.shape == CursorShape::kHalf ? 1 : 2);
  if (mode != cursorMode_) {
    curs_set(mode);
    cursorMode_ = mode;
  }
  wmove(stdscr, (onStatusLine ? kRows - 1 : cursor.row) - 1, cursor.column - 1);
  shownCursor_ = cursor;
}

void TerminalHost::GiveUp() {
  endwin();
  delscreen(term_);
  term_ = nullptr;
  ::tcsetattr(STDIN_FILENO, TCSADRAIN, &savedTermios_);
  Restore();
}

bool TerminalHost::TooSmall() const {
  return (LINES < kRows && !onStatusLine_) || COLS < kColumns;
}

void TerminalHost::ChooseRows() {
  onStatusLine_ = hasStatusLine_ && LINES == kRows - 1 && COLS >= kColumns;
  if (!onStatusLine_) StatusLineOff();
}

void TerminalHost::Send(const std::string& bytes) {
  std::fflush(stdout);
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  std::fflush(stdout);
}

void TerminalHost::PresentStatusLine(bool whole) {
  constexpr int kFirst = (kRows - 1) * kColumns;
  const auto& cells = screen_.cells();
  if (!whole && std::equal(cells.begin() + kFirst, cells.end(), shown_.begin() + kFirst)) return;
  std::copy(cells.begin() + kFirst, cells.end(), shown_.begin() + kFirst);
  // The terminal's pen plain, and ncurses told so; the status line leaves
  // it plain again.
  vidattr(A_NORMAL);
  std::string bytes = StatusLineBytes(std::span<const Cell, kColumns>(&cells[kFirst], kColumns),
                                      statusCodes_, sevenBit_);
  // The cursor where ncurses has it, whatever the way back did with it.
  bytes += tiparm(tigetstr("cup"), getcury(curscr), getcurx(curscr));
  Send(bytes);
  statusLineOn_ = true;
}

void TerminalHost::StatusLineOff() {
  if (!statusLineOn_) return;
  statusLineOn_ = false;
  if (!statusCodes_.off.empty()) {
    Send(statusCodes_.off);
    return;
  }
  const std::array<Cell, kColumns> blank{};
  Send(StatusLineBytes(blank, statusCodes_, sevenBit_));
}

void TerminalHost::ShowTooSmall() {
  // '\x01' is a blank that does not break: a size stays on one line.
  const std::string text = "NIXO needs a terminal of at least 80\x01x\x01" "25; this one is " +
                           std::to_string(COLS) + "\x01x\x01" + std::to_string(LINES) + ".";
  werase(stdscr);
  wattrset(stdscr, A_NORMAL);
  // Broken at blanks to fit however narrow the terminal is.
  int row = 0;
  for (std::string line : BreakAtBlanks(text, static_cast<std::size_t>(std::max(COLS, 1)))) {
    std::replace(line.begin(), line.end(), '\x01', ' ');
    mvwaddnstr(stdscr, row++, 0, line.c_str(), COLS);
  }
  curs_set(0);
  cursorMode_ = 0;
  wrefresh(stdscr);
  showingTooSmall_ = true;
  redrawAll_ = true;  // the model comes back whole once there is room
}

void TerminalHost::Draw() {
  if (redrawAll_) {
    werase(stdscr);
    clearok(curscr, TRUE);  // after a resize the terminal's contents are anyone's guess
  }
  const auto& cells = screen_.cells();
  const int rows = onStatusLine_ ? kRows - 1 : kRows;
  for (int i = 0; i < rows * kColumns; ++i) {
    if (redrawAll_ || cells[i] != shown_[i]) {
      DrawCell(i / kColumns + 1, i % kColumns + 1, cells[i]);
      shown_[i] = cells[i];
    }
  }
  ShowCursor(screen_.cursor());
  wrefresh(stdscr);
  if (onStatusLine_) PresentStatusLine(redrawAll_);
  redrawAll_ = false;
  showingTooSmall_ = false;
}

void TerminalHost::Present() {
  if (finished_) return;
  if (TooSmall()) {
    if (!showingTooSmall_) ShowTooSmall();
    return;
  }
  if (redrawAll_ || screen_.cursor() != shownCursor_ || screen_.cells() != shown_) Draw();
}

void TerminalHost::Resize() {
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    resizeterm(size.ws_row, size.ws_col);
  }
  ChooseRows();
  redrawAll_ = true;
  showingTooSmall_ = false;  // the notice names the size, so it is shown anew
}

void TerminalHost::TakeSignals() {
  unsigned char sig = 0;
  while (::read(pipe_[0], &sig, 1) == 1) {
    if (sig == SIGWINCH) {
      Resize();
    } else if (terminated_ == 0) {
      terminated_ = sig;
    }
  }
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
  std::vector<Key> decoded = decoder_.Feed(std::string_view(bytes, static_cast<std::size_t>(n)));
  // What was typed may be a password: no copy stays behind but the queue's.
  ::sodium_memzero(bytes, sizeof bytes);
  for (Key& key : decoded) {
    Queue(key);
    ::sodium_memzero(key.data(), key.size());
  }
  if (decoder_.Waiting()) escapeDeadline_ = Monotonic() + escapeWait_;
}

void TerminalHost::Queue(const Key& key) {
  if (key == kPasteBegin) {
    pasting_ = true;
    paste_.BeginPaste();
  } else if (key == kPasteEnd) {
    pasting_ = false;
  } else if (!pasting_) {
    keys_.push_back({key, false});
  } else if (paste_.Wanted()) {
    keys_.push_back({key, true});
  }
}

Key TerminalHost::TakeKey() {
  Key& first = keys_.front().key;
  Key key = first;
  ::sodium_memzero(first.data(), first.size());
  keys_.pop_front();
  return key;
}

void TerminalHost::BeginField() { paste_.BeginField(); }

void TerminalHost::EndField() {
  paste_.EndField();
  // What is left of the paste was meant for the field that has ended.
  for (auto it = keys_.begin(); it != keys_.end();) {
    if (it->pasted) {
      ::sodium_memzero(it->key.data(), it->key.size());
      it = keys_.erase(it);
    } else {
      ++it;
    }
  }
}

bool TerminalHost::AwaitKey(double deadline, bool present) {
  for (;;) {
    ThrowIfTerminated();
    // While the terminal is too small the keys stay queued: nobody can see
    // what they would act on.
    if (!keys_.empty() && !TooSmall()) return true;
    if (present) Present();

    double until = deadline;
    if (decoder_.Waiting()) until = std::min(until, escapeDeadline_);
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {pipe_[0], POLLIN, 0}};
    const int ready = ::poll(fds, 2, PollTimeout(until - Monotonic()));
    if (ready < 0 && errno != EINTR) {
      throw std::runtime_error(std::string("NIXO cannot wait for keys: ") + std::strerror(errno));
    }
    if (ready > 0) {
      if (fds[1].revents & POLLIN) TakeSignals();
      if (fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) ReadTerminal();
    }
    const double now = Monotonic();
    if (decoder_.Waiting() && now >= escapeDeadline_) {
      for (Key& key : decoder_.Expire()) {
        Queue(key);
        ::sodium_memzero(key.data(), key.size());
      }
    }
    ThrowIfTerminated();
    if (!keys_.empty() && !TooSmall()) return true;
    if (now >= deadline) return false;
  }
}

Key TerminalHost::PollKey() {
  if (!AwaitKey(Monotonic(), false)) return "";
  return TakeKey();
}

Key TerminalHost::ReadKey() {
  AwaitKey(std::numeric_limits<double>::infinity());
  return TakeKey();
}

Key TerminalHost::WaitKey(double seconds) {
  if (!AwaitKey(Monotonic() + seconds)) return "";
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
  pollfd signals{pipe_[0], POLLIN, 0};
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

double TerminalHost::Monotonic() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

DateSerial TerminalHost::CurrentDateSerial() { return nixo::CurrentDateSerial(); }

void TerminalHost::Finish() {
  if (finished_) return;
  finished_ = true;
  if (term_ != nullptr) {
    StatusLineOff();
    curs_set(1);
    if (!pasteOff_.empty()) {
      putp(pasteOff_.c_str());
      std::fflush(stdout);
    }
    endwin();
    // Leave the shell's screen cleared in its default colours (endwin has
    // put them back), whether or not the terminal had a screen of its own
    // for us.
    const char* clear = tigetstr("clear");
    if (clear != nullptr && clear != reinterpret_cast<char*>(-1)) putp(clear);
    std::fflush(stdout);
    delscreen(term_);
    term_ = nullptr;
  }
  ::tcsetattr(STDIN_FILENO, TCSADRAIN, &savedTermios_);
  Restore();
}

void TerminalHost::FinishShowingText() {
  Finish();
  const std::string text = ScreenText(screen_, sevenBit_);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void TerminalHost::Restore() {
  for (std::size_t i = 0; i < savedActions_.size(); ++i) {
    ::sigaction(kHandledSignals[i], &savedActions_[i], nullptr);
  }
  gSignalPipe = -1;
  for (int& fd : pipe_) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

}  // namespace nixo
