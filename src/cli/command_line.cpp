/*
 * Turns a program's arguments into options, values and problems, and turns the way its body ends
 * into an exit status. ScanCommandLine builds getopt_long's tables from the rules and then checks
 * its answers more strictly than getopt_long does. AnswerCommandLine uses that scan for programs
 * that know only --help and --version. RunProgram wraps the body and maps what it throws to a line
 * and a status, or to a death by signal. The scan works on getopt's global variables, so two scans
 * must not run at the same time.
 */
#include "cli/command_line.h"

#include <getopt.h>
#include <signal.h>

#include <csignal>
#include <cstdlib>
#include <exception>

#include "fault/fault.h"
#include "text/host_text.h"
#include "screen/host.h"
#include "text/shell_words.h"

namespace nixo {

namespace {

const char* const kOptions =
    "  --help     prints this text\n"
    "  --version  prints the version\n";

// Whether `arg`, which getopt_long took for `rule`, spells it in full.
bool SpelledInFull(const std::string& arg, const OptionRule& rule) {
  // getopt_long accepts "--he" for "--help" and "-hx" as letters run together; neither equals a
  // full spelling, so both fail here. A value joined to a long name passes ("--name=x"), one
  // joined to a letter ("-nx") does not.
  if (rule.letter != 0 && arg == std::string{'-', rule.letter}) return true;
  const std::string full = std::string("--") + rule.name;
  return arg == full || (rule.takesValue && arg.rfind(full + "=", 0) == 0);
}

// getopt_long's tables for `rules`: the short letters ("-" first, so that
// arguments come back in place, and ":" for a missing value) and the long
// options, each returning its index + 256.
std::string ShortOptions(const std::vector<OptionRule>& rules) {
  // The rules for help (letter h) and version (no letter) give "-:h".
  std::string letters = "-:";
  for (const OptionRule& rule : rules) {
    if (rule.letter == 0) continue;
    letters += rule.letter;
    if (rule.takesValue) letters += ':';
  }
  return letters;
}

// Above every value a char can have, so a long option's code is never mistaken for a letter.
constexpr int kFirstLong = 256;

// Ends this process by `signal`, as it was asked to: the signal's own
// disposition back, and the signal let through.
[[noreturn]] void EndBySignal(int signal) {
  // The default disposition must be back before the signal is unblocked, or one already pending
  // would still run the old handler.
  std::signal(signal, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  std::raise(signal);
  // Reached only if the signal did not end the process. The status is then the one a shell reports
  // for it, 143 for SIGTERM (15).
  std::_Exit(128 + signal);
}

// The entries point at the names in `rules`, which must outlive the table. The null flag makes
// getopt_long return the code itself, and the entry of zeros marks the table's end.
std::vector<option> LongOptions(const std::vector<OptionRule>& rules) {
  std::vector<option> options;
  for (std::size_t i = 0; i < rules.size(); ++i) {
    options.push_back({rules[i].name, rules[i].takesValue ? required_argument : no_argument,
                       nullptr, kFirstLong + static_cast<int>(i)});
  }
  options.push_back({nullptr, 0, nullptr, 0});
  return options;
}

// The index in `rules` of what getopt_long returned, -1 for no option.
int RuleIndex(int c, const std::vector<OptionRule>& rules) {
  // 257 is the long option of rule 1. Other codes are compared with the letters, where 0 means a
  // rule without one and must not match.
  if (c >= kFirstLong) return c - kFirstLong;
  for (std::size_t i = 0; i < rules.size(); ++i) {
    if (c != 0 && rules[i].letter == c) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

std::vector<ScannedArgument> ScanCommandLine(const std::vector<std::string>& args,
                                             const std::vector<OptionRule>& rules) {
  // getopt_long wants pointers to writable characters, so it gets copies.
  std::vector<std::string> copies(args);
  // getopt_long skips argv[0], so a name fills that place and argv[i] is args[i - 1] throughout.
  std::string name = "nixo";
  std::vector<char*> argv{name.data()};
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(argv.size() - 1);
  const std::string letters = ShortOptions(rules);
  const std::vector<option> options = LongOptions(rules);
  std::vector<ScannedArgument> scanned;
  ::optind = 0;  // a fresh scan, also when called more than once
  ::opterr = 0;
  for (;;) {
    // Where the argument about to be read stands, noted before the call moves optind on. At the
    // start optind is 0 and the first argument is at 1.
    const int at = ::optind == 0 ? 1 : ::optind;
    const int c = ::getopt_long(argc, argv.data(), letters.c_str(), options.data(), nullptr);
    const std::string arg = at < argc ? args[static_cast<std::size_t>(at - 1)] : "";
    if (c == -1) {
      // The scan ends with -1 both at "--" and when the arguments run out; only the first is
      // recorded.
      if (arg == "--") scanned.push_back({ScannedArgument::kEndOfOptions, ""});
      break;
    }
    // The leading "-" in the letters makes getopt_long return a plain argument as code 1, in its
    // place among the options.
    if (c == 1) {
      scanned.push_back({ScannedArgument::kArgument, ::optarg});
      continue;
    }
    const int index = RuleIndex(c, rules);
    if (c == ':' || (index >= 0 && !SpelledInFull(arg, rules[static_cast<std::size_t>(index)]))) {
      scanned.push_back({ScannedArgument::kProblem,
                         c == ':' ? arg + " needs a value" : "unknown option " + arg});
      return scanned;
    }
    if (index < 0 || ::optind == at) {  // unknown, or letters run together
      scanned.push_back({ScannedArgument::kProblem, "unknown option " + arg});
      return scanned;
    }
    scanned.push_back({index, ::optarg != nullptr ? ::optarg : ""});
  }
  // After "--" everything is an argument, even when it begins with a dash.
  for (int i = ::optind; i < argc; ++i) {
    scanned.push_back({ScannedArgument::kArgument, args[static_cast<std::size_t>(i - 1)]});
  }
  return scanned;
}

std::string VersionLine(std::string_view program) {
  std::string line(program);
  // NIXO_VERSION must be a string literal, as it is joined to its neighbours at compile time.
  line += " " NIXO_VERSION "\n";
  return line;
}

std::optional<int> AnswerCommandLine(const std::vector<std::string>& args,
                                     const ProgramText& program, std::ostream& out,
                                     std::ostream& err) {
  if (args.empty()) return std::nullopt;
  // The order must match `rules` below, since the scan returns an option as its index there.
  enum { kHelpOption, kVersion };
  std::string problem = "one option at most";
  // Two or more arguments are refused without a scan, "--help --version" too. A single one always
  // yields an entry, so taking element 0 holds.
  if (args.size() == 1) {
    const std::vector<OptionRule> rules = {{"help", false, 'h'}, {"version", false, 0}};
    const ScannedArgument a = ScanCommandLine(args, rules)[0];
    switch (a.option) {
      case kHelpOption:
        out << program.usage << "\n\n" << program.description << '\n' << kOptions << std::flush;
        return 0;
      case kVersion: out << VersionLine(program.name) << std::flush; return 0;
      case ScannedArgument::kArgument: problem = "takes no arguments: " + a.value; break;
      case ScannedArgument::kEndOfOptions: problem = "unknown option --"; break;
      default: problem = a.value;
    }
  }
  err << ProgramLine(program, problem) << '\n' << program.usage << '\n' << std::flush;
  return kExitWrongCommandLine;
}

std::string ProgramLine(const ProgramText& program, std::string_view text) {
  // Only the text is escaped and converted; the program's name goes out as it stands.
  const std::string visible = Visible(text);
  return std::string(program.name) + ": " +
         (program.charset.empty() ? ForHost(visible)
                                  : InCharset(visible, std::string(program.charset)));
}

int RunProgram(const ProgramText& program, const TellLines& tell,
               const std::function<int()>& body) {
  try {
    return body();
  } catch (const HostTerminated& ended) {
    // Does not return, so a signal's end tells no line and gives no status of its own.
    EndBySignal(ended.signal);
  } catch (const Fault& fault) {
    if (fault.kind == FaultKind::kCommandLine) {
      tell(ProgramLine(program, fault.what()) + "\n" + std::string(program.usage));
      return kExitWrongCommandLine;
    }
    tell(ProgramLine(program, fault.what()));
  } catch (const std::exception& e) {
    tell(ProgramLine(program, e.what()));
  } catch (...) {
    tell(ProgramLine(program, "stopped by an unexpected error"));
  }
  return kExitFailure;
}

int RunProgram(const ProgramText& program, std::ostream& err, const std::function<int()>& body) {
  // TellLines gets its text without the last line end, which is added here.
  return RunProgram(
      program, [&err](const std::string& text) { err << text << '\n' << std::flush; }, body);
}

std::vector<std::string> ArgumentsOf(int argc, char** argv) {
  // With argc 0 the range from argv + 1 would run backwards, hence the test.
  return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
}

}  // namespace nixo
