// nixo-setup --show on a real terminal: the main screen's picture of a fresh
// desk, seen through tmux with its colours and box characters.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

std::string Capture(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  ::pclose(p);
  return out;
}

TEST(ShowOnTmux, MainScreenPictureShowsWithColoursAndBoxCharacters) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";

  std::string tmpl = (fs::temp_directory_path() / "nixo-tmux-test-XXXXXX").string();
  ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
  const std::string root = tmpl;
  const std::string desk = root + "/desk";
  const std::string setup = NIXO_SETUP_PROGRAM;
  ASSERT_EQ(std::system(("'" + setup + "' --owner 'Tess Tmux' '" + desk + "' >/dev/null 2>&1").c_str()), 0);

  // A server of our own (its own socket), killed at the end.
  const std::string tmux = "tmux -S '" + root + "/socket' -f /dev/null";
  const std::string show = "'" + setup + "' --show '" + desk + "/NIXO-C1.SCR'; echo SHOWN; sleep 60";
  ASSERT_EQ(std::system((tmux + " new-session -d -x 80 -y 30 \"" + show + "\"").c_str()), 0);

  std::string screen;
  for (int tries = 0; tries < 100; ++tries) {
    screen = Capture(tmux + " capture-pane -p -e");
    if (screen.find("SHOWN") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (std::system((tmux + " kill-server >/dev/null 2>&1").c_str()) != 0) {
    // the server may have ended with its one session already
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
