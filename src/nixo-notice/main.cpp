// nixo-notice: sets or clears a desk's sign-out notice.
#include <langinfo.h>
#include <unistd.h>

#include <clocale>
#include <iostream>
#include <string>
#include <vector>

#include "desk/auth_log.h"
#include "nixo-notice/notice.h"
#include "posix/system_facts.h"

int main(int argc, char** argv) {
  // Has to come before nl_langinfo below: a program starts in the "C" locale, and without this
  // call CODESET would name that locale's character set, not the user's.
  std::setlocale(LC_CTYPE, "");
  const std::vector<std::string> environment = nixo::ProcessEnvironment();
  nixo::SystemAuthLog authLog;
  return nixo::RunNotice(std::vector<std::string>(argv + 1, argv + argc), environment,
                         ::nl_langinfo(CODESET), &authLog, std::cout, std::cerr);
}
