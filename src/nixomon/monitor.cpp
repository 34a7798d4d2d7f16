#include "nixomon/monitor.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <optional>

#include "paths/dos_path.h"
#include "fault/fault.h"
#include "cli/command_line.h"
#include "posix/system_facts.h"
#include "store/data_dir.h"
#include "store/desk_trust.h"
#include "store/message_file.h"
#include "store/records.h"

namespace nixo {

namespace {

constexpr double kBellPause = 1.0;

// NIXOMON's lines, its failures among them, begin with "NIXO: " on standard
// output, as it has always printed them.
const ProgramText kLines = {"NIXO", "", ""};

// NIXO back on the screen while the owner is away. Returns only when there
// is no NIXO.EXE to start; throws a Fault when it could not be started.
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
    throw TextFault(FaultKind::kUntrusted, "not starting " + programName + ": " + problem);
  }
  out.flush();
  const std::string reason = host.runInPlace(*program);
  throw TextFault(FaultKind::kFile, "cannot start " + programName + ": " + reason);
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
  return RunProgram(kLines, out, [&] {
    const std::string dataDir = FindDataDir(environment);
    if (dataDir.empty()) {
      // NIXOMON's own spelling ("environmmental", "teminating"), kept as it has always printed it.
      out << "The environmmental variable NIXO has not been set - teminating" << '\n';
      return 0;
    }
    CheckDeskEnterable(HostFolder(dataDir), dataDir);
    MessageFile file(dataDir, "\\NIXO.Db");
    if (!file.Exists()) {
      out << ProgramLine(kLines, file.name() + " not found") << '\n';
      return 0;
    }
    CheckDeskFolder(HostFolder(dataDir), dataDir);
    file.Open(/*readOnly=*/true);
    HeaderRecord header = file.ReadHeader();
    if (header.SignedOutForMonitor()) {
      // NIXO opens the file itself; no descriptor of ours goes with it.
      file.Close();
      return StartNixo(dataDir, out, host);
    }
    const int count = file.CountNewMessages(header);
    ReportNewMessages(count, out, host);
    file.Close();
    return 0;
  });
}

}  // namespace nixo
