// The real nixo program in a tmux pane, as a user meets it: the main screen
// comes up, takes keys, and the exit leaves a shell that works.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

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

// A serial terminal sends XON and XOFF on its own: they are no keys on the
// main screen (no "Not a valid Selection") nor in the password box (the
// fresh desk's empty password still opens). On the Linux console, where NIXO
// switches no bracketed paste on, a typed paste mark is no paste: the key
// after it counts.
TEST(TerminalTest, XonAndXoffAreNoKeysAndATypedPasteMarkHoldsNoKeys) {
  const std::string program = std::string(NIXO_BUILD_BIN_DIR) + "/nixo";
  testing::TempDesk desk;
  const std::vector<std::string> environment = {"NIXO=" + desk.dir(), "TERM=linux",
                                                "LANG=C.UTF-8", "HOME=/tmp"};
  testing::PtyTerminal nixo({program}, environment);
  ASSERT_TRUE(nixo.WaitFor("Last Access")) << nixo.output();
  nixo.Settle();
  nixo.Mark();
  nixo.Send("\x11\x13\x13\x11");
  nixo.Settle(300);
  EXPECT_EQ(nixo.SinceMark().find("Not a valid Selection"), std::string::npos);
  nixo.Send("\x1b[200~x");
  ASSERT_TRUE(nixo.WaitFor("Not a valid Selection")) << nixo.SinceMark();
  nixo.Send("r");
  ASSERT_TRUE(nixo.WaitFor("Password:")) << nixo.SinceMark();
  nixo.Settle();
  nixo.Send("\x13\x11\r");
  EXPECT_TRUE(nixo.WaitFor("Data Base Contains No Messages")) << nixo.SinceMark();
}

}  // namespace
}  // namespace nixo
