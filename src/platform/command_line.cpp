/*
 * Turns main()'s arguments into a list and settles them before the program proper starts, either
 * with an exit status or with leave to run.
 */
#include "platform/command_line.h"

#include "dos/host_text.h"

namespace nixo {

namespace {

const char* const kOptions =
    "  --help     prints this text\n"
    "  --version  prints the version\n";

}  // namespace

std::string VersionLine(std::string_view program) {
  std::string line(program);
  // The literals join at compile time, so NIXO_VERSION must itself be a string literal.
  line += " " NIXO_VERSION "\n";
  return line;
}

std::optional<int> AnswerCommandLine(const std::vector<std::string>& args,
                                     const ProgramText& program, std::ostream& out,
                                     std::ostream& err) {
  if (args.empty()) return std::nullopt;
  const std::string& a = args[0];
  std::string problem;
  // Tested before any option is looked at, so "--help --version" ends with status 2 and prints no
  // help.
  if (args.size() > 1) {
    problem = "one option at most";
  } else if (a == "--help" || a == "-h") {
    out << program.usage << "\n\n" << program.description << '\n' << kOptions << std::flush;
    return 0;
  } else if (a == "--version") {
    out << VersionLine(program.name) << std::flush;
    // A lone "-" or an empty argument falls through to "takes no arguments".
    return 0;
  } else if (a.size() > 1 && a[0] == '-') {
    problem = "unknown option " + a;
  } else {
    problem = "takes no arguments: " + a;
  }
  err << program.name << ": " << ForHost(problem) << '\n' << program.usage << '\n' << std::flush;
  return 2;
}

std::vector<std::string> ArgumentsOf(int argc, char** argv) {
  // With argc 0, argv + 1 would lie past the range's end.
  return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
}

}  // namespace nixo
