// nixo-notice: sets or clears a desk's sign-out notice.
#include <langinfo.h>
#include <unistd.h>

#include <clocale>
#include <iostream>
#include <string>
#include <vector>

#include "desk/auth_log.h"
#include "notice/notice.h"

int main(int argc, char** argv) {
  // This comes before nl_langinfo below: a program starts in the "C" locale, and CODESET would
  // otherwise name that locale's character set, not the one the environment asks for.
  std::setlocale(LC_CTYPE, "");
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
  nixo::SystemAuthLog authLog;
  return nixo::RunNotice(std::vector<std::string>(argv + 1, argv + argc), environment,
                         ::nl_langinfo(CODESET), &authLog, std::cout, std::cerr);
}
