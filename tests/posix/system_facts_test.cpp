/*
 * Checks three helpers against fixed inputs: the folder part of a path, the process environment as
 * a list of strings, and a terminal mode changed for reading single keys. The environment test
 * puts in a variable of its own and takes it out again.
 */
#include "posix/system_facts.h"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace nixo {
namespace {

TEST(SystemFactsTest, DirectoryOfAPath) {
  const struct {
    const char* path;
    const char* folder;
  } cases[] = {
      {"/home/desk/NIXO.DB", "/home/desk"},
      {"/NIXO.DB", "/"},
      {"NIXO.DB", "."},
      {"desk/NIXO.DB", "desk"},
      {"/home/desk/", "/home/desk"},
      {"", "."},
  };
  for (const auto& c : cases) EXPECT_EQ(DirectoryOf(c.path), c.folder) << c.path;
}

TEST(SystemFactsTest, TheEnvironmentInOrderAsSet) {
  ::setenv("NIXO_POSIX_TEST", "a=b c", 1);
  const std::vector<std::string> entries = ProcessEnvironment();
  int found = 0;
  for (const std::string& e : entries) found += e == "NIXO_POSIX_TEST=a=b c";
  EXPECT_EQ(found, 1);
  ::unsetenv("NIXO_POSIX_TEST");
}

TEST(SystemFactsTest, KeysOneAtATimeKeepsTheRestOfTheMode) {
  termios mode{};
  mode.c_lflag = ICANON | ECHO | ISIG;
  mode.c_iflag = ICRNL;
  mode.c_cc[VMIN] = 0;
  mode.c_cc[VTIME] = 5;
  const termios keys = KeysOneAtATime(mode);
  // ICANON and ECHO go but ISIG stays, so the interrupt key still raises its signal.
  EXPECT_EQ(keys.c_lflag, static_cast<tcflag_t>(ISIG));
  EXPECT_EQ(keys.c_iflag, static_cast<tcflag_t>(ICRNL));
  // VMIN 1 with VTIME 0 makes a read wait for one byte without a timeout.
  EXPECT_EQ(keys.c_cc[VMIN], 1);
  EXPECT_EQ(keys.c_cc[VTIME], 0);
}

}  // namespace
}  // namespace nixo
