#include "platform/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nixo {
namespace {

constexpr int kArg = ScannedArgument::kArgument;
constexpr int kEnd = ScannedArgument::kEndOfOptions;
constexpr int kProblem = ScannedArgument::kProblem;

struct ScanCase {
  std::vector<std::string> args;
  std::vector<ScannedArgument> scanned;
};

// The options of a program with a value option, a letter and a plain one:
// 0 --owner NAME, 1 --mono, 2 --help or -h.
TEST(ScanCommandLine, OptionsOnlyAsSpelledInFullInTheOrderGiven) {
  const std::vector<OptionRule> rules = {
      {"owner", true, 0}, {"mono", false, 0}, {"help", false, 'h'}};
  const ScanCase cases[] = {
      {{}, {}},
      {{"dir", "--mono", "-h"}, {{kArg, "dir"}, {1, ""}, {2, ""}}},
      {{"--owner", "Ann", "--owner=Bo", "--owner="}, {{0, "Ann"}, {0, "Bo"}, {0, ""}}},
      // A value is the next argument whatever it looks like.
      {{"--owner", "--", "x"}, {{0, "--"}, {kArg, "x"}}},
      {{"-", "", "--", "-h", "--mono"},
       {{kArg, "-"}, {kArg, ""}, {kEnd, ""}, {kArg, "-h"}, {kArg, "--mono"}}},
      {{"--mono", "--owner"}, {{1, ""}, {kProblem, "--owner needs a value"}}},
      // No abbreviation, no letters run together, no value where none is taken.
      {{"--mon", "--mono"}, {{kProblem, "unknown option --mon"}}},
      {{"-hh"}, {{kProblem, "unknown option -hh"}}},
      {{"--mono=1"}, {{kProblem, "unknown option --mono=1"}}},
      {{"x", "-d", "--mono"}, {{kArg, "x"}, {kProblem, "unknown option -d"}}},
      {{"--colour"}, {{kProblem, "unknown option --colour"}}},
  };
  for (const ScanCase& c : cases) {
    const std::vector<ScannedArgument> scanned = ScanCommandLine(c.args, rules);
    ASSERT_EQ(scanned.size(), c.scanned.size()) << ::testing::PrintToString(c.args);
    for (std::size_t i = 0; i < scanned.size(); ++i) {
      EXPECT_EQ(scanned[i].option, c.scanned[i].option)
          << ::testing::PrintToString(c.args) << " #" << i;
      EXPECT_EQ(scanned[i].value, c.scanned[i].value)
          << ::testing::PrintToString(c.args) << " #" << i;
    }
  }
}

}  // namespace
}  // namespace nixo
