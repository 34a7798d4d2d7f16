// tintview: the colour chart, written to the terminal as it stands, so that it
// stays on the screen after the program ends.
#include <unistd.h>

#include <iostream>

#include "tintview/chart.h"
#include "cli/command_line.h"

namespace {

const nixo::ProgramText kProgram = {
    "tintview", "usage: tintview [--help | --version]",
    "Clears the terminal and shows every combination of the 16 foreground and\n"
    "8 background colours of the text palette, each cell naming its colours.\n"
    "The chart stays on the screen; \"reset\" or \"tput sgr0\" restores the colours.\n"};

}  // namespace

int main(int argc, char** argv) {
  const auto answered =
      nixo::AnswerCommandLine(nixo::ArgumentsOf(argc, argv), kProgram, std::cout, std::cerr);
  if (answered) return *answered;
  return nixo::RunProgram(kProgram, std::cerr, [] {
    std::cout << nixo::ColourChart(nixo::TerminalChartColours(STDOUT_FILENO));
    std::cout.flush();
    return 0;
  });
}
