// The terminal host on a real terminal: tmux runs the small host_demo
// program, and the pane is read back with its colours.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "text/cp437.h"
#include "platform/terminal_host.h"
#include "process_stat.h"
#include "pty_terminal.h"
#include "tmux_terminal.h"

namespace nixo {
namespace {

using testing::HaveTerminfo;
using testing::HaveTmux;
using testing::PaneCell;
using testing::ShellQuote;

// A window running a plain shell (or `shell`) with no locale named, so the
// host has to find UTF-8 itself.
class TmuxPane : public testing::TmuxTerminal {
 public:
  TmuxPane(int width, int height, const std::string& shell = "sh")
      : TmuxTerminal(width, height, "env -u LANG -u LC_ALL -u LC_CTYPE PS1='$ ' ENV= " + shell) {}

  // The shell's terminal settings as `stty -a` shows them.
  std::string Stty() {
    const std::string file = "/tmp/nixo-stty-" + std::to_string(::getpid()) + "-" +
                             std::to_string(++count_);
    // The marker is worked out by the shell, so the typed line does not match it.
    Line("stty -a > " + file + "; echo STTY-$((6*7))");
    EXPECT_TRUE(WaitFor("STTY-42")) << Text();
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    std::remove(file.c_str());
    return s.str();
  }

 private:
  int count_ = 0;
};

bool HasFlag(const std::string& stty, const std::string& flag) {
  return std::regex_search(stty, std::regex("(^|\\s)" + flag + "(\\s|$)"));
}

void ExpectShellUsable(TmuxPane& pane) {
  EXPECT_EQ(pane.Format("#{cursor_flag}"), "1\n") << "cursor hidden";
  for (const auto& row : pane.Cells()) {
    for (const PaneCell& cell : row) {
      EXPECT_TRUE(cell.fg == -1 && cell.bg == -1 && !cell.bold && !cell.reverse && !cell.blink)
          << "not in the default colours: \"" << cell.glyph << "\"";
    }
  }
  const std::string stty = pane.Stty();
  for (const char* flag : {"icanon", "echo", "isig", "icrnl", "ixon", "opost"}) {
    EXPECT_TRUE(HasFlag(stty, flag)) << flag << " in\n" << stty;
  }
}

const std::string kDemo = NIXO_HOST_DEMO;

TEST(TerminalHost, ShowsGlyphsAndColoursDecodesKeysAndGivesTheTerminalBack) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  const struct {
    const char* term;
    bool colour;
  } kTerms[] = {{"screen", true}, {"xterm-256color", true}, {"vt100", false}};
  for (const auto& t : kTerms) {
    SCOPED_TRACE(t.term);
    if (!HaveTerminfo(t.term)) continue;
    TmuxPane pane(80, 25);
    pane.Line(std::string("TERM=") + t.term + " " + kDemo + "; echo EXIT=$?");
    ASSERT_TRUE(pane.WaitFor("READY")) << pane.Text();
    const auto cells = pane.Cells();
    ASSERT_GE(cells.size(), 2u);
    ASSERT_GE(cells[1].size(), 9u);
    const PaneCell& box = cells[0][0];
    const PaneCell& x = cells[1][4];
    const PaneCell& blinking = cells[1][6];
    const PaneCell& r = cells[1][8];
    EXPECT_EQ(box.glyph + cells[0][1].glyph + cells[0][2].glyph, "╔═╗");
    EXPECT_EQ(x.glyph + blinking.glyph + r.glyph, "XBR");
    EXPECT_TRUE(blinking.blink);
    EXPECT_FALSE(x.blink);
    if (t.colour) {
      EXPECT_EQ(box.bg, 4);  // blue
      EXPECT_TRUE((box.fg == 7 && box.bold) || box.fg == 15) << box.fg;
      EXPECT_EQ(x.bg, 1);  // red
      EXPECT_TRUE((x.fg == 3 && x.bold) || x.fg == 11) << x.fg;
      EXPECT_EQ(r.fg, 0);
      EXPECT_EQ(r.bg, 7);
    } else {
      // Light on dark stays as it is (bright as bold); dark on light is
      // reversed.
      EXPECT_TRUE(box.bold);
      EXPECT_FALSE(box.reverse);
      EXPECT_TRUE(r.reverse);
      EXPECT_FALSE(r.bold);
    }

    pane.Keys("Up");
    EXPECT_TRUE(pane.WaitFor("KEYS: 00-48")) << pane.Text();
    pane.Keys("-H c3 a9");  // é
    EXPECT_TRUE(pane.WaitFor("KEYS: 00-48 82")) << pane.Text();
    pane.Keys("Escape");
    EXPECT_TRUE(pane.WaitFor("KEYS: 00-48 82 1B\n")) << pane.Text();
    pane.Keys("C-c");  // a key like any other, not an interrupt
    EXPECT_TRUE(pane.WaitFor("KEYS: 00-48 82 1B 03\n")) << pane.Text();
    pane.Keys("q");
    ASSERT_TRUE(pane.WaitFor("EXIT=0")) << pane.Text();
    EXPECT_EQ(pane.Text().find("READY"), std::string::npos) << "screen not cleared";
    ExpectShellUsable(pane);
  }
}

TEST(TerminalHost, EveryEndGivesTheShellBackItsTerminal) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  const struct {
    const char* name;
    int signal;      // sent to the program, or 0 for the key
    const char* key;
    const char* exit;
    const char* shows;  // left on the screen afterwards
  } kEnds[] = {
      {"Finish", 0, "q", "EXIT=0", "EXIT=0"},
      {"FinishShowingText", 0, "t", "EXIT=0", "╔═╗\n    X B R\nREADY "},
      {"SIGTERM", SIGTERM, nullptr, "EXIT=3", "ended by signal 15"},
      {"SIGHUP", SIGHUP, nullptr, "EXIT=3", "ended by signal 1"},
  };
  for (const auto& end : kEnds) {
    SCOPED_TRACE(end.name);
    TmuxPane pane(80, 25);
    pane.Line(kDemo + "; echo EXIT=$?");
    ASSERT_TRUE(pane.WaitFor("READY")) << pane.Text();
    if (end.signal != 0) {
      std::smatch pid;
      const std::string text = pane.Text();
      ASSERT_TRUE(std::regex_search(text, pid, std::regex("READY (\\d+)")));
      ::kill(std::stoi(pid[1]), end.signal);
    } else {
      pane.Keys(end.key);
    }
    ASSERT_TRUE(pane.WaitFor(end.exit)) << pane.Text();
    EXPECT_NE(pane.Text().find(end.shows), std::string::npos) << pane.Text();
    ExpectShellUsable(pane);
  }
}

// The demo's process id, from its READY line.
pid_t DemoPid(const TmuxPane& pane) {
  std::smatch pid;
  const std::string text = pane.Text();
  return std::regex_search(text, pid, std::regex("READY (\\d+)")) ? std::stoi(pid[1]) : -1;
}

// The demo started under the pane's bash and stopped from outside
// (SIGSTOP); then, at the shell's prompt, the screen cleared and
// `shellLine` run: the demo's pid in `demo`.
void StopTheDemoUnderBash(TmuxPane& pane, const std::string& shellLine, pid_t& demo) {
  pane.Line(kDemo);
  ASSERT_TRUE(pane.WaitFor("READY")) << pane.Text();
  demo = DemoPid(pane);
  ASSERT_GT(demo, 0) << pane.Text();
  ASSERT_EQ(::kill(demo, SIGSTOP), 0);
  ASSERT_TRUE(pane.WaitFor("Stopped")) << pane.Text();
  pane.Line("printf '\\033[H\\033[2J'; " + shellLine + "echo CLEARED-$((1+1))");
  ASSERT_TRUE(pane.WaitFor("CLEARED-2")) << pane.Text();
}

// Under bash, a stop from outside (SIGSTOP) gives the terminal to the shell.
// Continued there (SIGCONT, as bg does), the host writes nothing over the
// shell's screen, sets no modes (which SIGTTOU would stop it for), and waits
// in the kernel; fg gives the terminal back, and the host takes it again:
// its screen whole, then at the end the shell's terminal as it was.
TEST(TerminalHost, ContinuedInTheBackgroundItWaitsWithoutWritingUntilFg) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  if (::access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "bash is not installed";
  TmuxPane pane(80, 25, "bash --norc --noprofile -i");
  pid_t demo = -1;
  ASSERT_NO_FATAL_FAILURE(StopTheDemoUnderBash(pane, "", demo));

  ASSERT_EQ(::kill(demo, SIGCONT), 0);
  const long before = testing::CpuTicks(demo);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(testing::ProcessState(demo), 'S') << "not waiting in the background";
  EXPECT_LT(testing::CpuTicks(demo) - before, ::sysconf(_SC_CLK_TCK) / 4);
  EXPECT_EQ(pane.Text().find("READY"), std::string::npos) << pane.Text();
  EXPECT_NE(pane.Text().find("CLEARED-2"), std::string::npos) << pane.Text();

  pane.Line("fg");
  ASSERT_TRUE(pane.WaitFor("READY")) << pane.Text();
  EXPECT_EQ(pane.Cells()[0][0].glyph, "╔");
  pane.Keys("q");
  ASSERT_TRUE(pane.WaitFor("READY", false, false)) << pane.Text();
  pane.Line("echo EXIT=$?");
  ASSERT_TRUE(pane.WaitFor("EXIT=0")) << pane.Text();
  ExpectShellUsable(pane);
}

// A SIGTERM that comes with the SIGCONT, to a host that the shell has
// stopped: the host ends by it at once, and leaves the shell's terminal
// alone, rather than writing over it or being stopped again by SIGTTOU on
// its way out.
TEST(TerminalHost, EndedWhileInTheBackgroundItLeavesTheShellsTerminalAlone) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  if (::access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "bash is not installed";
  TmuxPane pane(80, 25, "bash --norc --noprofile -i");
  pid_t demo = -1;
  ASSERT_NO_FATAL_FAILURE(StopTheDemoUnderBash(pane, "stty -echo; ", demo));
  ASSERT_EQ(::kill(demo, SIGTERM), 0);
  ASSERT_EQ(::kill(demo, SIGCONT), 0);
  ASSERT_TRUE(pane.WaitFor("ended by signal 15")) << pane.Text();
  EXPECT_EQ(pane.Text().find("READY"), std::string::npos) << pane.Text();
  // The shell's own modes stay as it set them: echo off.
  pane.Line("stty echo; echo MODES-$((6*7))");
  ASSERT_TRUE(pane.WaitFor("MODES-42")) << pane.Text();
  EXPECT_EQ(pane.Text().find("stty echo"), std::string::npos) << "echo was turned on: " << pane.Text();
}

// A crash (a stack overflow, caught on a stack of its own) gives the
// terminal back as Finish does, with the modes found at the start, and the
// program still ends by its SIGSEGV.
TEST(TerminalHost, AStackOverflowGivesTheTerminalBackAsFinishDoes) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reports a stack overflow in its own way";
#endif
  const rlimit noCore{0, 0};
  ASSERT_EQ(::setrlimit(RLIMIT_CORE, &noCore), 0);
  std::string finished;  // what Finish writes
  for (const char* key : {"q", "o"}) {
    SCOPED_TRACE(key);
    testing::PtyTerminal demo({kDemo}, std::vector<std::string>{"TERM=xterm", "LANG=C.UTF-8"});
    ASSERT_TRUE(demo.WaitFor("KEYS:")) << demo.output();
    demo.Settle();
    demo.Mark();
    demo.Send(key);
    const int status = demo.Wait();
    const termios modes = demo.Modes();
    const termios& start = demo.StartModes();
    EXPECT_TRUE(modes.c_iflag == start.c_iflag && modes.c_oflag == start.c_oflag &&
                modes.c_lflag == start.c_lflag);
    if (*key == 'q') {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      finished = demo.SinceMark();
      EXPECT_NE(finished.find("\x1b[?1049l"), std::string::npos) << finished;
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) << status;
      EXPECT_EQ(demo.SinceMark(), finished);
    }
  }
}

TEST(TerminalHost, SmallTerminalIsToldSoAndKeysWaitUntilItGrows) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  TmuxPane pane(60, 20);
  pane.Line(kDemo + "; echo EXIT=$?");
  ASSERT_TRUE(pane.WaitFor("NIXO needs a terminal of at least 80 x 25; this one is 60 x 20.", true))
      << pane.Text();
  pane.Keys("a");
  pane.Resize(79, 30);
  ASSERT_TRUE(pane.WaitFor("this one is 79 x 30.", true)) << pane.Text();
  EXPECT_EQ(pane.Text().find("READY"), std::string::npos);
  pane.Resize(100, 30);
  ASSERT_TRUE(pane.WaitFor("READY")) << pane.Text();
  EXPECT_TRUE(pane.WaitFor("KEYS: 61\n")) << "the key typed meanwhile was lost";
  EXPECT_EQ(pane.Text().find("NIXO needs"), std::string::npos);
  EXPECT_EQ(pane.Cells()[0][0].glyph, "╔");

  // A key typed while the terminal is too small is not acted on: "q" would
  // end the program before the next notice.
  pane.Resize(80, 24);
  ASSERT_TRUE(pane.WaitFor("this one is 80 x 24.", true)) << pane.Text();
  pane.Keys("q");
  pane.Resize(70, 25);
  EXPECT_TRUE(pane.WaitFor("this one is 70 x 25.", true)) << pane.Text();
  pane.Resize(80, 25);
  ASSERT_TRUE(pane.WaitFor("EXIT=0")) << pane.Text();
}

// Keys as they really arrive: an arrow key cut in two by a slow line (ESC,
// then "[A" 50 ms later) is still the arrow, unless ESCDELAY asks for less
// wait; a paste where no field is being edited is dropped whole, with what
// comes in the same burst after it.
TEST(TerminalHost, SplitArrowWaitsForItsRestAndAPasteIsNoKeys) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  const struct {
    const char* escdelay;
    const char* keys;
  } kWaits[] = {{"", "KEYS: 00-48 7A\n"}, {"ESCDELAY=20 ", "KEYS: 1B 5B 41 7A\n"}};
  for (const auto& w : kWaits) {
    SCOPED_TRACE(w.escdelay);
    TmuxPane pane(80, 25);
    // xterm has bracketed paste, and tmux brackets a paste when asked to.
    pane.Line(std::string(w.escdelay) + "TERM=xterm " + kDemo + "; echo EXIT=$?");
    ASSERT_TRUE(pane.WaitFor("READY")) << pane.Text();
    // The pause runs inside the tmux server, between the two writes.
    pane.Keys("Escape \\; run-shell 'sleep 0.05' \\; send-keys -t t -l '[A'");
    pane.Tmux("set-buffer -- " + ShellQuote("q\rt\x1b[A"));
    // "y" comes in the paste's burst and is pasted too; "z" is typed after it.
    pane.Tmux("paste-buffer -p -t t \\; send-keys -t t y \\; run-shell 'sleep 0.2' \\; "
              "send-keys -t t z");
    EXPECT_TRUE(pane.WaitFor(w.keys)) << pane.Text();
    pane.Keys("q");
    ASSERT_TRUE(pane.WaitFor("EXIT=0")) << pane.Text();
  }
}

// A terminal without cursor addressing cannot show a screen: refused with
// the message an unknown type gets.
TEST(TerminalHost, RefusesATerminalWithoutCursorAddressing) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  for (const char* term : {"dumb", "no-such-terminal"}) {
    SCOPED_TRACE(term);
    TmuxPane pane(80, 25);
    pane.Line(std::string("TERM=") + term + " " + kDemo + "; echo EXIT=$?");
    ASSERT_TRUE(pane.WaitFor("EXIT=2")) << pane.Text();
    EXPECT_NE(pane.Text().find(std::string("NIXO cannot use a terminal of type \"") + term + "\""),
              std::string::npos)
        << pane.Text();
    EXPECT_EQ(pane.Text().find("READY"), std::string::npos);
    ExpectShellUsable(pane);
  }
}

// Where the locale is not UTF-8 the boxes come through the terminal's own
// line-drawing set: tmux marks such cells with SO (shift out) in a capture.
TEST(TerminalHost, SevenBitLocaleDrawsBoxesWithTheLineDrawingSet) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  TmuxPane pane(80, 25);
  pane.Line("LANG=C TERM=vt220 " + kDemo + "; echo EXIT=$?");
  ASSERT_TRUE(pane.WaitFor("READY")) << pane.Text();
  const std::string capture = pane.Capture();
  EXPECT_NE(capture.find("\x0elqk"), std::string::npos) << capture;
  pane.Keys("t");
  ASSERT_TRUE(pane.WaitFor("EXIT=0")) << pane.Text();
  // The text left on the screen is in ASCII stand-ins as well.
  EXPECT_NE(pane.Text().find("+=+\n    X B R"), std::string::npos) << pane.Text();
}

TEST(TerminalHost, RefusesWhatIsNotATerminal) {
  TextScreen screen;
  // The test's own output may be a terminal; its input from /dev/null is not.
  FILE* saved = std::freopen("/dev/null", "r", stdin);
  ASSERT_NE(saved, nullptr);
  try {
    TerminalHost host(screen);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "NIXO needs a terminal");
  }
}

TEST(ScreenText, RowsWithoutTrailingBlanksOrEmptyRowsInUtf8) {
  TextScreen screen;
  screen.Fill(0x1F);
  const std::string row2 = "Cannot open C:\\NIXO\\NIXO.DB ■"_cp;
  for (std::size_t i = 0; i < row2.size(); ++i) {
    screen.At(2, static_cast<int>(i) + 1).ch = static_cast<std::uint8_t>(row2[i]);
  }
  screen.At(4, 3).ch = 0x0D;  // a control code shows as its glyph
  screen.At(4, 4).ch = 0;     // 0 shows as a blank
  EXPECT_EQ(ScreenText(screen), "\nCannot open C:\\NIXO\\NIXO.DB ■\n\n  ♪\n");
  EXPECT_EQ(ScreenText(TextScreen{}), "");
}

TEST(BreakAtBlanks, WholeWordsWithinTheWidth) {
  const struct {
    const char* text;
    std::size_t width;
    std::vector<std::string> lines;
  } kCases[] = {
      {"", 80, {""}},
      {"aaa bbb ccc", 7, {"aaa bbb", "ccc"}},
      {"aaa bbb ccc", 6, {"aaa", "bbb", "ccc"}},
      {"a bbbbbbbbbb c", 5, {"a", "bbbbbbbbbb", "c"}},  // a word too long stays whole
      {"a  b", 10, {"a  b"}},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(BreakAtBlanks(c.text, c.width), c.lines) << c.text << " in " << c.width;
  }
}

TEST(EscapeWait, EscdelayInMillisecondsWithinReason) {
  const struct {
    const char* value;
    double seconds;
  } kCases[] = {{nullptr, 0.1}, {"", 0.1},      {"250", 0.25},  {"0", 0},    {"2000", 2},
                {"2001", 0.1},  {"-5", 0.1},    {"10ms", 0.1},  {" 50", 0.1}, {"99999999999999999999", 0.1}};
  for (const auto& c : kCases) {
    EXPECT_DOUBLE_EQ(EscapeWait(c.value), c.seconds) << (c.value ? c.value : "unset");
  }
}

}  // namespace
}  // namespace nixo
