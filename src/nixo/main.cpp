// The nixo program: NIXO on the terminal it was started from.
#include <csignal>
#include <iostream>

#include "desk/auth_log.h"
#include "nixo/nixo.h"
#include "cli/command_line.h"
#include "platform/terminal_host.h"
#include "posix/system_facts.h"
#include "screen/text_screen.h"

namespace {

const nixo::ProgramText kProgram = {
    "nixo", "usage: nixo [--visitor-only | --help | --version]",
    "Runs NIXO, the message taker, on this terminal (80 x 25 or larger) for the\n"
    "desk named by the environment variable NIXO: a folder made by nixo-setup\n"
    "that holds the data file NIXO.DB and the screen pictures. Any number of\n"
    "terminals may run NIXO on one desk at once.\n"
    "\n"
    "  --visitor-only  offers the visitor's side alone: messages are taken, the\n"
    "                  owner's choices need no password box and are refused,\n"
    "                  and the exit leaves at once (NIXO_VISITOR_ONLY=1 in the\n"
    "                  environment asks the same)\n"};

// True when the one argument is --visitor-only, spelled in full.
bool AsksVisitorOnly(const std::vector<std::string>& args) {
  if (args.size() != 1) return false;
  const std::vector<nixo::OptionRule> rules = {{"visitor-only", false, 0}};
  return nixo::ScanCommandLine(args, rules)[0].option == 0;
}

// NIXO on this terminal. Whatever ends it early (a fault, a signal that
// asks it to end) unwinds through here: the terminal is given back and the
// auth log tells what it dropped before RunProgram tells the rest.
int RunOnTerminal(bool visitorOnly) {
  nixo::SystemAuthLog authLog;
  nixo::TextScreen screen;
  nixo::TerminalHost host(screen);
  nixo::NixoEnd end = nixo::NixoEnd::kExit;
  const int status =
      nixo::RunNixo(host, screen, {nixo::ProcessEnvironment(), &authLog, nullptr, visitorOnly}, end);
  if (end == nixo::NixoEnd::kStartupFailure) {
    host.FinishShowingText();
  } else {
    host.Finish();
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // Answered before the terminal is touched.
  const std::vector<std::string> args = nixo::ArgumentsOf(argc, argv);
  const bool visitorOnly = AsksVisitorOnly(args);
  if (!visitorOnly) {
    const auto answered = nixo::AnswerCommandLine(args, kProgram, std::cout, std::cerr);
    if (answered) return *answered;
  }
  // A file size limit (ulimit -f) is a fault NIXO tells like a full disk: a
  // write past it fails instead of the signal ending NIXO.
  std::signal(SIGXFSZ, SIG_IGN);
  // A picture or the data file that cannot be used, a terminal that cannot
  // be taken: told in the journal and on the terminal alike, in the
  // locale's character set whatever NIXO switched to for its own screen.
  return nixo::RunProgram(kProgram, nixo::TellStartupFailure,
                          [visitorOnly] { return RunOnTerminal(visitorOnly); });
}
