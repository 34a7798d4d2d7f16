// The nixo program: NIXO on the terminal it was started from.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "access/auth_log.h"
#include "nixo/nixo.h"
#include "platform/host.h"
#include "platform/terminal_host.h"
#include "screen/text_screen.h"

namespace {

std::vector<std::string> ProcessEnvironment() {
  std::vector<std::string> entries;
  for (char** e = ::environ; *e != nullptr; ++e) entries.emplace_back(*e);
  return entries;
}

int Fail(const char* what) {
  std::fprintf(stderr, "nixo: %s\n", what);
  return 1;
}

}  // namespace

int main() {
  // A file size limit (ulimit -f) is a fault NIXO tells like a full disk: a
  // write past it fails instead of the signal ending NIXO.
  std::signal(SIGXFSZ, SIG_IGN);
  nixo::SystemAuthLog authLog;
  nixo::TextScreen screen;
  try {
    nixo::TerminalHost host(screen);
    try {
      nixo::NixoEnd end = nixo::NixoEnd::kExit;
      const int status = nixo::RunNixo(host, screen, ProcessEnvironment(), end, &authLog);
      if (end == nixo::NixoEnd::kStartupFailure) {
        host.FinishShowingText();
      } else {
        host.Finish();
      }
      return status;
    } catch (const nixo::HostTerminated& t) {
      // The data file was closed on the way out; every write was synced.
      host.Finish();
      return 128 + t.signal;
    } catch (const std::exception& e) {
      // A picture or the data file that cannot be used, among others: the
      // terminal first, then the message where the shell shows it.
      host.Finish();
      return Fail(e.what());
    } catch (...) {
      host.Finish();
      return Fail("stopped by an unexpected error");
    }
  } catch (const std::exception& e) {
    return Fail(e.what());  // the terminal could not be taken
  }
}
