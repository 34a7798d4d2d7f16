// nixo-read: prints the messages of a desk without changing it.
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "posix/system_facts.h"
#include "nixo-read/reader.h"

int main(int argc, char** argv) {
  return nixo::RunReader(std::vector<std::string>(argv + 1, argv + argc),
                         nixo::ProcessEnvironment(), std::cout, std::cerr);
}
