// nixomon: reports the new messages of the desk named by NIXO, or starts NIXO
// again while the owner is signed out.
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "monitor/monitor.h"

int main() {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
  return nixo::RunMonitor(environment, std::cout, nixo::TerminalMonitorHost());
}
