/*
 * Runs a command in a private tmux server and turns what its pane shows into text or coloured
 * cells that tests can compare. Actions and readings are separate tmux commands started through
 * the shell, so the object holds only the socket's name and path and the server keeps the state
 * between calls. Programs draw in their own time, so WaitFor polls the pane.
 */
#include "tmux_terminal.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <thread>

namespace nixo::testing {

namespace {

// A command that cannot be started gives an empty string, and the exit status is dropped, so a
// failure shows only in what was printed.
std::string Output(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

// The pen keeps its state from one sequence to the next, and an empty parameter counts as 0, a
// reset. "1;91" gives bold and fg 9 (91 - 90 + 8).
void ApplySgr(const std::string& parameters, PaneCell& pen) {
  std::vector<int> p;
  std::stringstream in(parameters);
  for (std::string part; std::getline(in, part, ';');) p.push_back(part.empty() ? 0 : std::stoi(part));
  if (p.empty()) p.push_back(0);
  for (std::size_t i = 0; i < p.size(); ++i) {
    const int n = p[i];
    if (n == 0) pen = PaneCell{};
    else if (n == 1) pen.bold = true;
    else if (n == 22) pen.bold = false;
    else if (n == 5) pen.blink = true;
    else if (n == 25) pen.blink = false;
    else if (n == 7) pen.reverse = true;
    else if (n == 27) pen.reverse = false;
    else if (n >= 30 && n <= 37) pen.fg = n - 30;
    else if (n == 39) pen.fg = -1;
    else if (n >= 40 && n <= 47) pen.bg = n - 40;
    else if (n == 49) pen.bg = -1;
    else if (n >= 90 && n <= 97) pen.fg = n - 90 + 8;
    else if (n >= 100 && n <= 107) pen.bg = n - 100 + 8;
    else if ((n == 38 || n == 48) && i + 2 < p.size() && p[i + 1] == 5) {
      (n == 38 ? pen.fg : pen.bg) = p[i + 2];
      // Skips the 5 and the colour number: in "38;5;7" they would otherwise be read as blink and
      // reverse.
      i += 2;
    }
  }
}

}  // namespace

bool HaveTmux() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

bool HaveTerminfo(const std::string& term) {
  return std::system(("infocmp " + ShellQuote(term) + " >/dev/null 2>&1").c_str()) == 0;
}

// A quote inside the text closes the string, adds an escaped quote and opens it again: it's
// becomes 'it'\''s'.
std::string ShellQuote(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::vector<std::vector<PaneCell>> ParseCapture(const std::string& capture) {
  std::vector<std::vector<PaneCell>> rows(1);
  PaneCell pen;
  for (std::size_t i = 0; i < capture.size();) {
    const unsigned char c = static_cast<unsigned char>(capture[i]);
    if (c == 0x1b && i + 1 < capture.size() && capture[i + 1] == '[') {
      const std::size_t end = capture.find('m', i);
      ApplySgr(capture.substr(i + 2, end - i - 2), pen);
      i = end + 1;
    } else if (c == '\n') {
      // A capture ending in a line end therefore yields an empty last row.
      rows.emplace_back();
      ++i;
    } else {
      const std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      PaneCell cell = pen;
      cell.glyph = capture.substr(i, len);
      rows.back().push_back(cell);
      i += len;
    }
  }
  return rows;
}

TmuxTerminal::TmuxTerminal(int width, int height, const std::string& command) {
  static int count = 0;
  socket_ = "nixo-test-" + std::to_string(::getpid()) + "-" + std::to_string(++count);
  // No configuration read: every test starts from tmux's defaults.
  Tmux("-f /dev/null new-session -d -s t -x " + std::to_string(width) + " -y " +
       std::to_string(height) + " " + ShellQuote(command));
  // Asked for while the server runs, since the destructor needs the path after killing it; the
  // line end tmux prints is not part of it.
  socketPath_ = Format("#{socket_path}");
  if (!socketPath_.empty() && socketPath_.back() == '\n') socketPath_.pop_back();
}

TmuxTerminal::~TmuxTerminal() {
  Tmux("kill-server");
  // The server may leave its socket file behind.
  if (!socketPath_.empty()) ::unlink(socketPath_.c_str());
}

std::string TmuxTerminal::Tmux(const std::string& arguments) const {
  // The server reads UTF-8 whatever the pane's programs are given, and is
  // never taken for a session of a tmux the tests run in.
  return Output("env -u TMUX LC_ALL=C.UTF-8 tmux -u -L " + socket_ + " " + arguments + " 2>&1");
}

// Left unquoted so the shell splits several names into separate keys; Type quotes its text and
// adds -l, so there "Enter" is five letters.
void TmuxTerminal::Keys(const std::string& names) const { Tmux("send-keys -t t " + names); }

void TmuxTerminal::Type(const std::string& text) const {
  Tmux("send-keys -t t -l " + ShellQuote(text));
}

void TmuxTerminal::Line(const std::string& text) const {
  Tmux("send-keys -t t -l " + ShellQuote(text) + " \\; send-keys -t t Enter");
}

void TmuxTerminal::Resize(int width, int height) const {
  Tmux("resize-window -t t -x " + std::to_string(width) + " -y " + std::to_string(height));
}

std::string TmuxTerminal::Text() const {
  return std::regex_replace(Tmux("capture-pane -p -t t"), std::regex(" +\n"), "\n");
}

// A word split by the edge of the pane gets a blank inside it, so only texts wrapped between words
// are found.
std::string TmuxTerminal::Words() const {
  return std::regex_replace(Text(), std::regex("\\s+"), " ");
}

std::string TmuxTerminal::Capture() const { return Tmux("capture-pane -p -e -t t"); }

std::vector<std::vector<PaneCell>> TmuxTerminal::Cells() const { return ParseCapture(Capture()); }

std::string TmuxTerminal::Format(const std::string& format) const {
  return Tmux("display -p -t t " + ShellQuote(format));
}

// With `shown` false, a text absent at the first look succeeds at once, even if it has yet to be
// drawn.
bool TmuxTerminal::WaitFor(const std::string& text, bool wrapped, bool shown) const {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < end) {
    if (((wrapped ? Words() : Text()).find(text) != std::string::npos) == shown) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace nixo::testing
