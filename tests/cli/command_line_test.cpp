#include "cli/command_line.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <functional>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "fault/fault.h"
#include "screen/host.h"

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

const ProgramText kProgram = {"nixo-try", "usage: nixo-try [--x] DIR\n       nixo-try --help", ""};

// Given back when it goes, as a terminal or a log is: told on `err`, so
// that the order shows.
struct Held {
  std::ostream& err;
  ~Held() { err << "given back\n"; }
};

// Every way a body ends: its own status, or one line for what ended it,
// with the usage lines after a wrong command line; whatever the body held
// given back before that line.
TEST(RunProgram, OneLineAndOneStatusForWhateverEndsTheBody) {
  const struct {
    const char* what;
    std::function<void()> end;  // throws; nothing for a body that returns 3
    int status;
    std::string told;
  } cases[] = {
      {"its own status", nullptr, 3, "given back\n"},
      {"a fault",
       [] { throw PathFault(FaultKind::kFile, "/srv/desk/NIXO.DB", "cannot read", EIO); }, 1,
       "given back\nnixo-try: /srv/desk/NIXO.DB: cannot read: Input/output error\n"},
      {"a wrong command line",
       [] { throw TextFault(FaultKind::kCommandLine, "unknown option --y"); }, 2,
       "given back\nnixo-try: unknown option --y\nusage: nixo-try [--x] DIR\n       nixo-try "
       "--help\n"},
      {"controls in the text", [] { throw TextFault(FaultKind::kRequest, "the name \033[2J\n"); },
       1, "given back\nnixo-try: the name \\033[2J\\n\n"},
      {"the standard library's", [] { throw std::bad_alloc(); }, 1,
       "given back\nnixo-try: std::bad_alloc\n"},
      {"anything else", [] { throw 5; }, 1,
       "given back\nnixo-try: stopped by an unexpected error\n"},
  };
  for (const auto& c : cases) {
    std::ostringstream err;
    const int status = RunProgram(kProgram, err, [&] {
      const Held held{err};
      if (c.end) c.end();
      return 3;
    });
    EXPECT_EQ(status, c.status) << c.what;
    EXPECT_EQ(err.str(), c.told) << c.what;
  }
}

// A program that has read its locale's character set tells its lines in it.
TEST(RunProgram, TheLineInTheProgramsCharacterSet) {
  ProgramText program = kProgram;
  const std::string text = "B\xc3\xbcro: cannot read";  // "Büro" in UTF-8
  program.charset = "ISO-8859-1";
  EXPECT_EQ(ProgramLine(program, text), "nixo-try: B\xfcro: cannot read");
  program.charset = "UTF-8";
  EXPECT_EQ(ProgramLine(program, text), "nixo-try: " + text);
}

// A signal that asked NIXO to end ends the program by that signal, once the
// body has given back what it held, and nothing is told.
TEST(RunProgram, HostTerminatedEndsTheProgramByItsSignal) {
  EXPECT_EXIT(
      {
        RunProgram(kProgram, std::cerr, [] {
          const Held held{std::cerr};
          throw HostTerminated{SIGTERM};
          return 0;
        });
      },
      ::testing::KilledBySignal(SIGTERM), "^given back\n$");
}

}  // namespace
}  // namespace nixo
