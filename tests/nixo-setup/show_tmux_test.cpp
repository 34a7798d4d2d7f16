// nixo-setup --show on a real terminal: the main screen's picture of a fresh
// desk, seen through tmux with its colours and box characters.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tmux_terminal.h"

namespace {

namespace fs = std::filesystem;
using nixo::testing::ShellQuote;

TEST(ShowOnTmux, MainScreenPictureShowsWithColoursAndBoxCharacters) {
  if (!nixo::testing::HaveTmux()) GTEST_SKIP() << "tmux is not installed";

  std::string tmpl = (fs::temp_directory_path() / "nixo-tmux-test-XXXXXX").string();
  ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
  const std::string root = tmpl;
  const std::string desk = root + "/desk";
  const std::string setup = NIXO_SETUP_PROGRAM;
  ASSERT_EQ(std::system((ShellQuote(setup) + " --owner 'Tess Tmux' " + ShellQuote(desk) +
                         " >/dev/null 2>&1").c_str()),
            0);

  std::string screen;
  {
    const std::string show = ShellQuote(setup) + " --show " + ShellQuote(desk + "/NIXO-C1.SCR");
    nixo::testing::TmuxTerminal tmux(80, 30, show + "; echo SHOWN; sleep 60");
    EXPECT_TRUE(tmux.WaitFor("SHOWN"));
    screen = tmux.Capture();
  }
  fs::remove_all(root);

  ASSERT_NE(screen.find("SHOWN"), std::string::npos) << screen;
  // The frame of rows 2 to 4 with the title in it, and the owner on the plate.
  EXPECT_NE(screen.find("╔═════════════════╩═════════════"), std::string::npos) << screen;
  EXPECT_NE(screen.find("MESSAGE CENTRE"), std::string::npos);
  EXPECT_NE(screen.find("Tess Tmux"), std::string::npos);
  EXPECT_NE(screen.find("◄── Selection"), std::string::npos);
  // Colours as SGR: the plate's bright white on magenta, the blinking cue.
  EXPECT_NE(screen.find("45m"), std::string::npos) << screen;
  EXPECT_NE(screen.find("\x1b[5m"), std::string::npos) << screen;
}

}  // namespace
