// The real nixo program in a tmux pane, as a user meets it: the main screen
// comes up, takes keys, and the exit leaves a shell that works.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "pty_terminal.h"
#include "temp_desk.h"
#include "tmux_terminal.h"

namespace nixo {
namespace {

// A shell script in `dir`, so that what the pane runs needs no quoting here.
std::string Script(const std::string& dir, const std::string& name, const std::string& body) {
  const std::string path = dir + "/" + name;
  FILE* f = std::fopen(path.c_str(), "w");
  if (f != nullptr) {
    std::fputs(body.c_str(), f);
    std::fclose(f);
  }
  return path;
}

TEST(TerminalTest, MainScreenTakesKeysAndTheExitLeavesAUsableShell) {
  if (!testing::HaveTmux()) GTEST_SKIP() << "no tmux here";
  const std::string program = std::string(NIXO_BUILD_BIN_DIR) + "/nixo";
  ASSERT_EQ(::access(program.c_str(), X_OK), 0) << program;
  testing::TempDesk desk;

  testing::TmuxTerminal tmux(80, 25);
  const std::string run = Script(desk.dir(), "run.sh",
                                 "NIXO=" + desk.dir() + " " + program + "\necho nixo-ended-$?\n");
  // Cooked mode with echo, and a shell that runs what is typed.
  const std::string check =
      Script(desk.dir(), "check.sh",
             "stty -a | tr ' ;' '\\n\\n' | grep -x -e icanon -e echo | tr '\\n' ' '\n"
             "echo usable-$((40+2))\n");
  tmux.Line("sh " + run);

  ASSERT_TRUE(tmux.WaitFor(" Last Access: ")) << tmux.Text();
  tmux.Keys("s");  // the gate asks for the password
  ASSERT_TRUE(tmux.WaitFor("Password:")) << tmux.Text();
  tmux.Keys("Enter");  // the empty primary password: the notice editor
  ASSERT_TRUE(tmux.WaitFor("Is at")) << tmux.Text();
  tmux.Keys("Enter Enter");  // both fields empty: still signed in
  ASSERT_TRUE(tmux.WaitFor("Is at", false, false)) << tmux.Text();
  tmux.Keys("Escape");

  ASSERT_TRUE(tmux.WaitFor("nixo-ended-0")) << tmux.Text();
  EXPECT_EQ(tmux.Text().find("Last Access"), std::string::npos) << "the screen was not cleared";
  tmux.Line("sh " + check);
  EXPECT_TRUE(tmux.WaitFor("icanon echo usable-42")) << tmux.Text();
  EXPECT_EQ(desk.Header().SignedOut(), 0);
}

// The terminal host writes only the cells that changed: after the message
// form is drawn, a character typed into its first field costs a few bytes on
// xterm-256color (the character in its colours), where a repaint of the
// screen would cost thousands.
TEST(TerminalTest, ACharacterTypedIntoAFieldSendsOnlyTheChangedCell) {
  const std::string program = std::string(NIXO_BUILD_BIN_DIR) + "/nixo";
  testing::DeskOptions options;
  options.realPictures = true;
  testing::TempDesk desk(options);
  const std::vector<std::string> environment = {"NIXO=" + desk.dir(), "TERM=xterm-256color",
                                                "LANG=C.UTF-8", "HOME=/tmp"};
  testing::PtyTerminal nixo({program}, environment);
  ASSERT_TRUE(nixo.WaitFor("Last Access")) << nixo.output();
  nixo.Settle();
  nixo.Send("T");
  ASSERT_TRUE(nixo.WaitFor("▒")) << nixo.output();
  nixo.Settle();
  nixo.Mark();
  nixo.Send("n");
  ASSERT_TRUE(nixo.WaitFor("N")) << nixo.SinceMark();
  nixo.Settle();
  const std::string sent = nixo.SinceMark();
  EXPECT_LT(sent.size(), 32u) << ::testing::PrintToString(sent);
  nixo.Send("\r\r\r\r\r\rC\x1b");  // the form cancelled, then the exit
  const int status = nixo.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

const std::string kProgram = std::string(NIXO_BUILD_BIN_DIR) + "/nixo";

// A serial terminal's environment: its type, and a locale that is not UTF-8.
std::vector<std::string> SerialEnvironment(const testing::TempDesk& desk, const std::string& term) {
  return {"NIXO=" + desk.dir(), "TERM=" + term, "LANG=C", "HOME=/tmp"};
}

// A line that tells no size (0 x 0) of a VT320: 24 lines from terminfo, and
// row 25 on its status line, written with the entry's tsl (the host-writable
// status line selected, made active, column 1) and left with its fsl; dsl
// switches it off at the end. Row 25 never goes to the main display.
TEST(TerminalTest, Vt320WithoutASizeShowsRow25OnItsStatusLine) {
  if (!testing::HaveTerminfo("vt320")) GTEST_SKIP() << "no terminfo entry for vt320";
  const std::string kToStatusLine = "\x1b[2$~\x1b[1$}\x1b[1`";
  const std::string kFromStatusLine = "\x1b[0$}";
  const std::string kStatusLineOff = "\x1b[0$~";
  testing::DeskOptions options;
  options.realPictures = true;
  testing::TempDesk desk(options);
  testing::PtyTerminal nixo({kProgram}, SerialEnvironment(desk, "vt320"), 0, 0);
  ASSERT_TRUE(nixo.WaitFor("Last Access")) << ::testing::PrintToString(nixo.output());
  nixo.Settle();
  const std::string shown = nixo.output();
  const std::size_t to = shown.rfind(kToStatusLine);
  ASSERT_NE(to, std::string::npos) << ::testing::PrintToString(shown);
  const std::size_t from = shown.find(kFromStatusLine, to);
  ASSERT_NE(from, std::string::npos) << ::testing::PrintToString(shown.substr(to));
  EXPECT_NE(shown.substr(to, from - to).find("Last Access: 12:00AM Saturday  December 30, 1899"),
            std::string::npos)
      << ::testing::PrintToString(shown.substr(to, from - to));
  EXPECT_EQ(shown.find("\x1b[25;"), std::string::npos) << "row 25 addressed on the main display";

  nixo.Send("\x1b");
  const int status = nixo.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::string all = nixo.output();
  const std::size_t off = all.rfind(kStatusLineOff);
  EXPECT_TRUE(off != std::string::npos && off > all.rfind(kFromStatusLine))
      << "the status line left on: " << ::testing::PrintToString(all.substr(from));
  EXPECT_TRUE(std::all_of(all.begin(), all.end(),
                          [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
}

}  // namespace
}  // namespace nixo
