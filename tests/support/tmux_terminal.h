// A real terminal for the tests: a tmux server of its own (a private
// socket) with one window, driven by send-keys and read back with
// capture-pane, colours and all.
#pragma once

#include <string>
#include <vector>

namespace nixo::testing {

bool HaveTmux();
bool HaveTerminfo(const std::string& term);

// The text in single quotes for the shell.
std::string ShellQuote(const std::string& text);

// One cell of a captured pane: its character and how tmux was told to show it.
struct PaneCell {
  std::string glyph;  // UTF-8
  int fg = -1;        // -1: the terminal's default
  int bg = -1;
  bool bold = false;
  bool reverse = false;
  bool blink = false;
};

// Rows of cells from `capture-pane -p -e`.
std::vector<std::vector<PaneCell>> ParseCapture(const std::string& capture);

class TmuxTerminal {
 public:
  // The shell the window runs unless told otherwise: a plain sh with "$ "
  // for its prompt.
  static constexpr const char* kShell = "env PS1='$ ' ENV= sh";

  // A window of width x height running `command` (a shell command line).
  TmuxTerminal(int width, int height, const std::string& command = kShell);
  ~TmuxTerminal();
  TmuxTerminal(const TmuxTerminal&) = delete;
  TmuxTerminal& operator=(const TmuxTerminal&) = delete;

  // Runs tmux with `arguments` (a shell command line) on this server; what
  // it printed, errors included.
  std::string Tmux(const std::string& arguments) const;

  // Keys by their tmux names ("Enter", "Escape", "C-c", "-H c3 a9").
  void Keys(const std::string& names) const;
  // Text typed as it is.
  void Type(const std::string& text) const;
  // A command line for the shell, then Enter.
  void Line(const std::string& text) const;
  void Resize(int width, int height) const;

  // The pane's text without trailing blanks.
  std::string Text() const;
  // The pane's text with every run of blanks and line ends as one blank,
  // for texts that may be wrapped.
  std::string Words() const;
  // The pane with its attributes as SGR sequences, and parsed into cells.
  std::string Capture() const;
  std::vector<std::vector<PaneCell>> Cells() const;
  // A tmux format of the pane, such as "#{cursor_flag}".
  std::string Format(const std::string& format) const;

  // Waits (up to 20 s of a busy machine) until the pane's text holds `text`
  // (as Words() when `wrapped`), or with `shown` false until it no longer
  // does.
  bool WaitFor(const std::string& text, bool wrapped = false, bool shown = true) const;

 private:
  std::string socket_;
  std::string socketPath_;
};

}  // namespace nixo::testing
