// The command line: its scan through getopt_long for every program, and the
// whole of it for a program that takes no arguments of its own, which
// answers --help and --version, refuses everything else, and otherwise runs
// as it always has.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace nixo {

// What a program says of itself. `usage` is its one usage line ("usage:
// nixo [--help | --version]"), `description` what --help tells of it
// before the two options every such program has.
struct ProgramText {
  std::string_view name;
  std::string_view usage;
  std::string_view description;
};

// "<program> <version>", the line --version prints, with its line end.
std::string VersionLine(std::string_view program);

// Answers the arguments after the program's name: nothing when there are
// none (the program runs as usual), otherwise the status to end with at
// once. --help (or -h) prints the usage line, the description and the two
// options, a blank line between them, on `out`,
// --version the version line, both with status 0; anything else prints the
// problem and the usage line on `err`, with status 2.
std::optional<int> AnswerCommandLine(const std::vector<std::string>& args,
                                     const ProgramText& program, std::ostream& out,
                                     std::ostream& err);

// One option of a program's command line: its long name (without "--"),
// whether it takes a value (after "=" or as the next argument), and the
// letter of its short form, 0 for none.
struct OptionRule {
  const char* name;
  bool takesValue;
  char letter;
};

// What a scan of the command line met, in the order given: an option (its
// index in the rules, and its value), an argument (kArgument, the argument as
// `value`), the "--" that ends the options (kEndOfOptions; what follows are
// arguments), or, last, the problem that ended the scan (kProblem: "unknown
// option X" or "X needs a value").
struct ScannedArgument {
  static constexpr int kArgument = -1;
  static constexpr int kEndOfOptions = -2;
  static constexpr int kProblem = -3;
  int option;
  std::string value;
};

// Scans `args` (those after the program's name) with getopt_long. An option
// is taken only as spelled in full: an abbreviated long name or short
// letters run together are unknown options.
std::vector<ScannedArgument> ScanCommandLine(const std::vector<std::string>& args,
                                             const std::vector<OptionRule>& rules);

// The arguments of main() after the program's name.
std::vector<std::string> ArgumentsOf(int argc, char** argv);

}  // namespace nixo
