// nixomon: reports the new messages of the desk named by NIXO, or starts NIXO
// again while the owner is signed out.
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "nixomon/monitor.h"
#include "cli/command_line.h"
#include "posix/system_facts.h"

namespace {

const nixo::ProgramText kProgram = {
    "nixomon", "usage: nixomon [--help | --version]",
    "For the desk named by the environment variable NIXO: while its owner is\n"
    "signed out, starts the desk's NIXO.EXE in its own place; otherwise prints\n"
    "the number of new messages with a beep, or nothing when there are none.\n"
    "Meant for a shell's login file. It never writes the data file.\n"};

}  // namespace

int main(int argc, char** argv) {
  const auto answered =
      nixo::AnswerCommandLine(nixo::ArgumentsOf(argc, argv), kProgram, std::cout, std::cerr);
  if (answered) return *answered;
  return nixo::RunMonitor(nixo::ProcessEnvironment(), std::cout, nixo::TerminalMonitorHost());
}
