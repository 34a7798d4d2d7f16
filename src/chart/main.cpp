// tintview: the colour chart, written to the terminal as it stands, so that it
// stays on the screen after the program ends.
#include <unistd.h>

#include <iostream>

#include "chart/chart.h"

int main() {
  std::cout << nixo::ColourChart(nixo::TerminalChartColours(STDOUT_FILENO));
  std::cout.flush();
  return 0;
}
