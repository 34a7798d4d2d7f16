#include "monitor/monitor.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <optional>

#include "dos/dos_path.h"
#include "dos/host_text.h"
#include "posix/system_facts.h"
#include "store/data_dir.h"
#include "store/desk_trust.h"
#include "store/message_file.h"
#include "store/records.h"

namespace nixo {

namespace {

constexpr int kFailed = 1;
constexpr double kBellPause = 1.0;

// "NIXO: " and `text`, one line. A desk's path in it may hold any byte;
// none of them reaches the terminal as it is.
void Say(const std::string& text, std::ostream& out) {
  out << "NIXO: " << ForHost(Visible(text)) << '\n';
}

// NIXO back on the screen while the owner is away. Returns only when it could
// not be started.
int StartNixo(const std::string& dataDir, std::ostream& out, const MonitorHost& host) {
  const std::string programName = DosName(dataDir, "\\NIXO.EXE");
  const std::optional<std::string> program = FindFile(programName);
  if (!program) {
    // No folder in the name: NIXOMON's own text, kept as it has always printed it.
    out << "NIXO:\\NIXO.EXE not found." << '\n';
    return 0;
  }
  // Anyone who could change the program file, or a folder on its way, would
  // have it run as the owner.
  const std::string problem = ProgramFileProblem(*program);
  if (!problem.empty()) {
    Say("not starting " + programName + ": " + problem, out);
    return kFailed;
  }
  out.flush();
  const std::string reason = host.runInPlace(*program);
  Say("cannot start " + programName + ": " + reason, out);
  return kFailed;
}

void ReportNewMessages(int count, std::ostream& out, const MonitorHost& host) {
  if (count == 0) return;
  if (count == 1) {
    out << "NIXO:  1 New message." << '\n';
  } else {
    out << "NIXO: " << ' ' << count << ' ' << "New messages." << '\n';
  }
  out << '\a';
  out.flush();
  host.pause(kBellPause);
}

}  // namespace

std::string RunInPlace(const std::string& path) {
  // Whatever was printed but still buffered would be lost with this process.
  std::cout.flush();
  std::fflush(nullptr);
  return RunProgramFile(path, {path}, ProcessEnvironment());
}

MonitorHost TerminalMonitorHost() {
  return MonitorHost{PauseForKeystroke, RunInPlace};
}

int RunMonitor(const std::vector<std::string>& environment, std::ostream& out,
               const MonitorHost& host) {
  const std::string dataDir = FindDataDir(environment);
  if (dataDir.empty()) {
    // NIXOMON's own spelling ("environmmental", "teminating"), kept as it has always printed it.
    out << "The environmmental variable NIXO has not been set - teminating" << '\n';
    return 0;
  }
  MessageFile file(dataDir, "\\NIXO.Db");
  try {
    CheckDeskEnterable(HostFolder(dataDir), dataDir);
  } catch (const Fault& e) {
    Say(e.what(), out);
    return kFailed;
  }
  if (!file.Exists()) {
    Say(file.name() + " not found", out);
    return 0;
  }

  HeaderRecord header;
  MessageRecord message;
  int count = 0;
  try {
    CheckDeskFolder(HostFolder(dataDir), dataDir);
    file.Open(/*readOnly=*/true);
    file.ReadHeader(header);
    if (header.SignedOutForMonitor()) {
      // NIXO opens the file itself; no descriptor of ours goes with it.
      file.Close();
      return StartNixo(dataDir, out, host);
    }
    count = file.CountNewMessages(header, message);
  } catch (const Fault& e) {
    Say(e.what(), out);
    return kFailed;
  }
  ReportNewMessages(count, out, host);
  file.Close();
  return 0;
}

}  // namespace nixo
