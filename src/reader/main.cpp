// nixo-read: prints the messages of a desk without changing it.
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "reader/reader.h"

int main(int argc, char** argv) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
  return nixo::RunReader(std::vector<std::string>(argv + 1, argv + argc), environment, std::cout,
                         std::cerr);
}
