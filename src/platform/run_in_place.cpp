#include "platform/run_in_place.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace nixo {

std::string RunInPlace(const std::string& hostPath) {
  // Whatever was printed but still buffered would be lost with this process.
  std::cout.flush();
  std::fflush(nullptr);
  char* const argv[] = {const_cast<char*>(hostPath.c_str()), nullptr};
  ::execv(hostPath.c_str(), argv);
  return std::strerror(errno);
}

}  // namespace nixo
