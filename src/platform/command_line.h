// The command line of a program that takes no arguments of its own: it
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

// The arguments of main() after the program's name.
std::vector<std::string> ArgumentsOf(int argc, char** argv);

}  // namespace nixo
