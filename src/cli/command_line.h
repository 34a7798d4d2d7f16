// The command line: its scan through getopt_long for every program, and the
// whole of it for a program that takes no arguments of its own, which
// answers --help and --version, refuses everything else, and otherwise runs
// as it always has. And the one way every program ends: its status, and the
// line that tells what ended it.
#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace nixo {

// What a program says of itself. `usage` is its usage lines without the
// last line end ("usage: nixo [--help | --version]"), `description` what
// --help tells of it before the two options every such program has (for a
// program that answers --help itself, nothing). `charset` is the character
// set its lines are told in, as nl_langinfo names it: empty for the
// environment's locale's (HostCharset), which is the one to take unless the
// program has read its locale's already.
struct ProgramText {
  std::string_view name;
  std::string_view usage;
  std::string_view description;
  std::string_view charset = {};
};

// The exit statuses besides 0.
constexpr int kExitFailure = 1;
constexpr int kExitWrongCommandLine = 2;

// One line a program tells of itself, without its line end: "PROGRAM: TEXT",
// the text with its control characters escaped (Visible) and in the
// program's character set.
std::string ProgramLine(const ProgramText& program, std::string_view text);

// Where a program's lines go, each text given without its last line end:
// standard error, or for NIXO the places of a start-up failure.
using TellLines = std::function<void(const std::string& text)>;

// Runs `body`, the program after its --help and --version, and ends the one
// way every program ends. The status `body` returns, when it returns. A
// Fault or any other exception that reaches here is told as the program's
// line (ProgramLine; an exception that is none of the standard library's as
// "stopped by an unexpected error"), and the program ends with status 1;
// a Fault of kind kCommandLine is followed by the usage lines and ends it
// with status 2. Whatever `body` held is given back on the way, before the
// line is told (a terminal, a log).
//
// HostTerminated is no failure: it is the way SIGTERM or SIGHUP ends NIXO
// once its files are closed and its terminal given back. It ends the
// program by that very signal, so that whoever waits for it (a shell,
// systemd) sees a program stopped on request rather than one that failed.
int RunProgram(const ProgramText& program, const TellLines& tell, const std::function<int()>& body);
// The same, each line told on `err`.
int RunProgram(const ProgramText& program, std::ostream& err, const std::function<int()>& body);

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
