/*
 * Checks what the monitor prints, returns, pauses for and starts, given a desk folder and an
 * environment. The table and the damage tests call RunMonitor inside the test process, with a
 * MonitorHost whose callbacks stand in for the pause and the program start. The start and pause
 * tests run the built nixomon instead, because a real start replaces the process and a real pause
 * needs a terminal. In each case the desk has to be fully prepared before the run, since the
 * signed-out word decides whether messages are counted or a program is started.
 */
#include "nixomon/monitor.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "as_user.h"
#include "paths/dos_path.h"
#include "pty_terminal.h"
#include "shell_word.h"
#include "store/records.h"
#include "temp_desk.h"
#include "text/shell_words.h"

namespace nixo {
namespace {

namespace fs = std::filesystem;
using testing::TempDesk;

void WriteTextFile(const std::string& path, const std::string& text, mode_t mode) {
  // The temporary stream closes at the end of this statement, so the text is written before the
  // mode changes. The chmod that follows sets the mode exactly; a mode given at creation would be
  // cut down by the umask.
  std::ofstream(path, std::ios::trunc) << text;
  ::chmod(path.c_str(), mode);
}

// A file that cannot be opened reads as an empty string, so callers cannot tell a missing file
// from an empty one.
std::string ReadTextFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Replace(std::string text, const std::string& what, const std::string& with) {
  // The search goes on behind the inserted text, so a replacement that contains `what` is not
  // replaced again. `what` must not be empty: it would match at every position and the loop would
  // not end.
  for (std::size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
  return text;
}

void AddMessages(const TempDesk& desk, int count, char status = kStatusNew) {
  for (int i = 0; i < count; ++i) desk.AppendMessage({"Caller", "Firm", "555"}, status);
}

void SetSignedOut(const TempDesk& desk, std::int16_t value) {
  // The header is read, changed in one word and written back whole, so what earlier preparation
  // put in its other fields survives.
  HeaderRecord h = desk.Header();
  h.SetSignedOutWord(value);
  desk.WriteHeader(h);
}

// One run of the monitor on a prepared desk. "<dir>" in `environment` and
// `output` stands for the desk's folder.
struct MonitorCase {
  // Also becomes the name of the gtest case, so it must be unique in the table and hold only
  // letters, digits and underscores.
  std::string name;
  // Null leaves the desk as TempDesk made it.
  std::function<void(const TempDesk&)> prepare;
  std::vector<std::string> environment;
  std::string output;
  int status = 0;
  // How many pauses are expected; each must last exactly 1.0 second.
  int pauses = 0;
  // The program file started, relative to the desk; empty for none.
  std::string started;
  bool needsRoot = false;  // gives a file to another user
};

// Serves as user id and group id. The expected text "(nobody)" in the table needs the system's
// user list to give this id that name.
constexpr uid_t kNobody = 65534;

// The first cases fix how the variable is found. In VariableEmpty the empty first entry ends the
// search, though the second one names a desk with a new message; in NameInAnyCase the longer name
// NIXODIR is no match. A missing variable, data file or program is told with status 0, a refusal
// with status 1.
const MonitorCase kMonitorCases[] = {
    {"VariableMissing", nullptr, {"HOME=/tmp", "NIXOS=<dir>"},
     "The environmmental variable NIXO has not been set - teminating\n", 0, 0, ""},
    {"VariableEmpty", [](const TempDesk& d) { AddMessages(d, 1); }, {"NIXO=", "nixo=<dir>"},
     "The environmmental variable NIXO has not been set - teminating\n", 0, 0, ""},
    {"NameInAnyCase", [](const TempDesk& d) { AddMessages(d, 1); }, {"NIXODIR=/x", "nIxO=<dir>"},
     "NIXO:  1 New message.\n\a", 0, 1, ""},
    {"DataFileMissing", [](const TempDesk& d) { fs::remove(d.DataFilePath()); }, {"NIXO=<dir>"},
     "NIXO: <dir>\\NIXO.Db not found\n", 0, 0, ""},
    {"ValueUsedUnchanged", nullptr, {"NIXO=<dir> "}, "NIXO: <dir> \\NIXO.Db not found\n", 0, 0, ""},
    {"DataFileInLowerCase",
     [](const TempDesk& d) {
       AddMessages(d, 3);
       fs::rename(d.DataFilePath(), d.dir() + "/nixo.db");
     },
     {"NIXO=<dir>"}, "NIXO:  3 New messages.\n\a", 0, 1, ""},
    // The exact name first, as NIXO takes it, though NIXOMON spells it NIXO.Db.
    {"ExactNameBesideALowerCaseOne",
     [](const TempDesk& d) {
       AddMessages(d, 2);
       fs::copy_file(d.DataFilePath(), d.dir() + "/nixo.db");
       // The lower-case copy was made with 2 messages and only the exact name gets the third, so
       // the count of 3 shows which file was read.
       AddMessages(d, 1);
     },
     {"NIXO=<dir>"}, "NIXO:  3 New messages.\n\a", 0, 1, ""},
    {"TwoNamesInOtherCases",
     [](const TempDesk& d) {
       // The copy and the rename leave two spellings and no exact name, so nothing decides between
       // them and the run must refuse. This needs a file system that tells case apart.
       fs::copy_file(d.DataFilePath(), d.dir() + "/Nixo.Db");
       fs::rename(d.DataFilePath(), d.dir() + "/nixo.db");
     },
     {"NIXO=<dir>"}, "NIXO: <dir>/NIXO.DB: Nixo.Db and nixo.db differ only in case; keep one\n", 1,
     0, ""},
    {"NoMessages", nullptr, {"NIXO=<dir>"}, "", 0, 0, ""},
    {"OneNewMessage", [](const TempDesk& d) { AddMessages(d, 1); }, {"NIXO=<dir>"},
     "NIXO:  1 New message.\n\a", 0, 1, ""},
    {"TwelveNewMessages", [](const TempDesk& d) { AddMessages(d, 12); }, {"NIXO=<dir>"},
     "NIXO:  12 New messages.\n\a", 0, 1, ""},
    {"OnlyNewStatusCounts",
     [](const TempDesk& d) {
       // Seven messages, one for each status: only the two 'N' count, and the lower-case 'n' does
       // not.
       for (char status : {'R', 'N', 'D', 'n', ' ', 'N', 'X'}) AddMessages(d, 1, status);
     },
     {"NIXO=<dir>"}, "NIXO:  2 New messages.\n\a", 0, 1, ""},
    {"NoNewAmongOthers",
     [](const TempDesk& d) {
       for (char status : {'R', 'D', '\0'}) AddMessages(d, 1, status);
     },
     {"NIXO=<dir>"}, "", 0, 0, ""},
    {"SignedOutMinusOne",
     [](const TempDesk& d) {
       // Two new messages wait, yet no count is expected, because the signed-out word is acted on
       // first. The word "refused" in the output comes from the test's own start callback, so an
       // empty program file is enough here.
       AddMessages(d, 2);
       SetSignedOut(d, -1);
       WriteTextFile(d.dir() + "/NIXO.EXE", "", 0755);
     },
     {"NIXO=<dir>"}, "NIXO: cannot start <dir>\\NIXO.EXE: refused\n", 1, 0, "NIXO.EXE"},
    {"SignedOutAnyNonzero",
     [](const TempDesk& d) {
       SetSignedOut(d, 1);
       WriteTextFile(d.dir() + "/NIXO.EXE", "", 0755);
     },
     {"NIXO=<dir>"}, "NIXO: cannot start <dir>\\NIXO.EXE: refused\n", 1, 0, "NIXO.EXE"},
    {"SignedOutLowest",
     [](const TempDesk& d) {
       // The lowest 16-bit value counts as signed out like any other nonzero one. The file is
       // found as nixo.exe, while the message keeps the fixed spelling NIXO.EXE.
       SetSignedOut(d, -32768);
       WriteTextFile(d.dir() + "/nixo.exe", "", 0755);
     },
     {"NIXO=<dir>"}, "NIXO: cannot start <dir>\\NIXO.EXE: refused\n", 1, 0, "nixo.exe"},
    // Refused desks and programs: one line saying why, status 1, nothing run.
    {"OpenDesk",
     [](const TempDesk& d) {
       AddMessages(d, 1);
       ::chmod(d.dir().c_str(), 0777);
     },
     {"NIXO=<dir>"},
     "NIXO: <dir>: group or others may write to the desk folder; make it yours alone: chmod go-w "
     "<dir>\n",
     1, 0, ""},
    {"SignedOutOpenScriptFoundInAnyCase",
     [](const TempDesk& d) {
       SetSignedOut(d, -1);
       WriteTextFile(d.dir() + "/nixo.exe", "#!/bin/sh\n", 0777);
     },
     {"NIXO=<dir>"},
     "NIXO: not starting <dir>\\NIXO.EXE: group or others may write to <dir>/nixo.exe; make it "
     "yours alone: chmod go-w <dir>/nixo.exe\n",
     1, 0, ""},
    {"SignedOutAnotherUsersProgram",
     [](const TempDesk& d) {
       SetSignedOut(d, -1);
       WriteTextFile(d.dir() + "/NIXO.EXE", "#!/bin/sh\n", 0755);
       // Giving a file away takes root, hence needsRoot on this case; it is also why the mending
       // command can name root as the owner to restore.
       EXPECT_EQ(::chown((d.dir() + "/NIXO.EXE").c_str(), kNobody, kNobody), 0);
     },
     {"NIXO=<dir>"},
     "NIXO: not starting <dir>\\NIXO.EXE: <dir>/NIXO.EXE belongs to another user (nobody); it "
     "must be yours: chown root <dir>/NIXO.EXE\n",
     1, 0, "", true},
    {"SignedOutProgramInAGroupWritableFolder",
     [](const TempDesk& d) {
       // The program itself has a harmless mode, 0755; only the folder behind the link is
       // group-writable. The case therefore passes only if the link is followed and the folder of
       // its target is checked. The chmod is separate because the umask could remove the group's
       // write bit at creation.
       fs::create_directory(d.dir() + "/bin");
       ::chmod((d.dir() + "/bin").c_str(), 0775);
       WriteTextFile(d.dir() + "/bin/nixo", "#!/bin/sh\n", 0755);
       fs::create_symlink("bin/nixo", d.dir() + "/NIXO.EXE");
       SetSignedOut(d, -1);
     },
     {"NIXO=<dir>"},
     "NIXO: not starting <dir>\\NIXO.EXE: group or others may write to the folder <dir>/bin; make "
     "it yours alone: chmod go-w <dir>/bin\n",
     1, 0, ""},
    // Not signed out, the program file is never looked at.
    {"CountingBesideAnOpenScript",
     [](const TempDesk& d) {
       AddMessages(d, 2);
       WriteTextFile(d.dir() + "/NIXO.EXE", "#!/bin/sh\n", 0777);
     },
     {"NIXO=<dir>"}, "NIXO:  2 New messages.\n\a", 0, 1, ""},
    {"SignedOutWithoutProgram",
     [](const TempDesk& d) {
       // The messages again go uncounted: being signed out comes first, even when there is no
       // program to start.
       AddMessages(d, 2);
       SetSignedOut(d, -1);
     },
     {"NIXO=<dir>"}, "NIXO:\\NIXO.EXE not found.\n", 0, 0, ""},
};

// gtest finds this overload by the argument's type and shows the case name in failures instead of
// the raw bytes of the struct.
void PrintTo(const MonitorCase& c, std::ostream* os) { *os << c.name; }

class MonitorTable : public ::testing::TestWithParam<MonitorCase> {};

TEST_P(MonitorTable, PrintsAndStartsAsTheDeskSays) {
  const MonitorCase& c = GetParam();
  if (c.needsRoot && ::geteuid() != 0) GTEST_SKIP() << "only root can give a file away";
  TempDesk desk;
  if (c.prepare) c.prepare(desk);
  // Taken after the preparation, so the comparison at the end covers only what the run itself did.
  const std::vector<std::uint8_t> before = desk.FileBytes();
  std::vector<std::string> environment;
  for (const std::string& e : c.environment) environment.push_back(Replace(e, "<dir>", desk.dir()));

  std::vector<double> pauses;
  std::vector<std::string> started;
  // The start callback records the path and returns a reason for failing, so control comes back
  // here and the monitor has a reason to print.
  MonitorHost host{[&](double s) { pauses.push_back(s); },
                   [&](const std::string& path) {
                     started.push_back(path);
                     return std::string("refused");
                   }};
  std::ostringstream out;
  const int status = RunMonitor(environment, out, host);

  EXPECT_EQ(out.str(), Replace(c.output, "<dir>", desk.dir()));
  EXPECT_EQ(status, c.status);
  // Compares number and length together: c.pauses of 1 gives {1.0}, and 0 gives an empty list.
  EXPECT_EQ(pauses, std::vector<double>(c.pauses, 1.0));
  if (c.started.empty()) {
    EXPECT_TRUE(started.empty());
  } else {
    // The path handed to the host has a forward slash and the spelling found on disk, unlike the
    // backslash form in the printed messages.
    EXPECT_EQ(started, std::vector<std::string>{desk.dir() + "/" + c.started});
  }
  EXPECT_EQ(desk.FileBytes(), before) << "the data file was changed";
}

INSTANTIATE_TEST_SUITE_P(Desks, MonitorTable, ::testing::ValuesIn(kMonitorCases),
                         [](const auto& info) { return info.param.name; });

// A data file the store refuses (every damage is in the store's own tests)
// gets one line naming it and the store's reason, and a failing status.
TEST(MonitorDamagedFile, OneLineWithTheReason) {
  TempDesk desk;
  HeaderRecord h = desk.Header();
  // The fresh file holds one record, so a last record of 5 points past its end.
  h.SetLastRecord(5);
  desk.WriteHeader(h);
  const std::vector<std::uint8_t> before = desk.FileBytes();
  // FAIL leaves only the lambda, not the test, but still marks the test as failed. It cannot be
  // used in the second callback, which has to return a string; a start would show in the output
  // instead.
  MonitorHost host{[](double) { FAIL() << "paused"; },
                   [](const std::string&) { return std::string("not expected"); }};
  std::ostringstream out;
  EXPECT_NE(RunMonitor({"NIXO=" + desk.dir()}, out, host), 0);
  EXPECT_EQ(out.str(), "NIXO: " + desk.dir() +
                           "/NIXO.DB: LastRecord is 5, past the end of the file (1 records)\n");
  EXPECT_EQ(desk.FileBytes(), before);
}

// A desk named to drive a terminal: every line of NIXOMON's shows its name
// escaped, and a mending command pastes into bash as the very path.
TEST(MonitorOnAControlledName, EveryLineEscapesTheNameAndTheMendPastes) {
  for (const char* name : testing::kControlledNames) {
    SCOPED_TRACE(Visible(name));
    TempDesk desk(testing::DeskOptions{.folderName = name});
    const std::string dir = desk.dir();
    // The undamaged data file, written back after each case so that the cases do not build on one
    // another.
    const std::vector<std::uint8_t> fresh = desk.FileBytes();
    const struct {
      const char* what;
      std::function<void()> spoil;
      // In the first case `says` is the whole line; in the others it stops before the rest of the
      // message.
      std::string says, mendsPath;  // mendsPath "": no mending command
    } cases[] = {
        {"missing", [&] { fs::remove(desk.DataFilePath()); },
         "NIXO: " + Visible(dir) + "\\NIXO.Db not found\n", ""},
        {"open folder", [&] { ::chmod(dir.c_str(), 0777); },
         "NIXO: " + Visible(dir) + ": group or others may write to the desk folder", dir},
        {"damaged",
         [&] {
           HeaderRecord h = desk.Header();
           h.SetLastRecord(5);
           desk.WriteHeader(h);
         },
         "NIXO: " + Visible(dir) + "/NIXO.DB: LastRecord is 5", ""},
        {"open program",
         [&] {
           SetSignedOut(desk, -1);
           WriteTextFile(dir + "/NIXO.EXE", "#!/bin/sh\n", 0777);
         },
         "NIXO: not starting " + Visible(dir) + "\\NIXO.EXE: group or others may write to " +
             Visible(dir) + "/NIXO.EXE",
         dir + "/NIXO.EXE"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      c.spoil();
      MonitorHost host{[](double) {}, [](const std::string&) { return std::string("started"); }};
      std::ostringstream out;
      RunMonitor({"NIXO=" + dir}, out, host);
      ::chmod(dir.c_str(), 0700);
      // Every kind of spoiling is undone, whichever one ran. Removing an absent program is no
      // error, and the saved bytes bring back the header's signed-out word and last record too.
      fs::remove(dir + "/NIXO.EXE");
      desk.SetFileBytes(fresh);
      testing::ExpectToldSafely(out.str(), c.says, c.mendsPath);
    }
  }
}

// The real program, run as a child: NIXO's start replaces the process.
struct ChildRun {
  // The exit code, 128 plus the signal number if a signal ended the child, or -1 if it could not
  // be spawned.
  int status = -1;
  std::string output;
};

// Runs nixomon to its end with no arguments, an empty standard input and an environment of just
// PATH and NIXO. Only standard output is captured; standard error goes wherever the test's own
// goes.
ChildRun RunNixomon(const TempDesk& desk) {
  const std::string program = std::string(NIXO_BUILD_BIN_DIR) + "/nixomon";
  // The output file lies beside the desk folder, not in it, so the run sees the desk just as it
  // was prepared.
  const std::string outPath = desk.dir() + "/../" + fs::path(desk.dir()).filename().string() + ".out";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  const std::string nixo = "NIXO=" + desk.dir();
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  // PATH lets the started scripts find commands such as touch. The array points into the string
  // `nixo`, which must stay alive until the spawn returns.
  char* envp[] = {const_cast<char*>("PATH=/usr/bin:/bin"), const_cast<char*>(nixo.c_str()),
                  nullptr};
  pid_t pid = 0;
  ChildRun run;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp) == 0) {
    int raw = 0;
    ::waitpid(pid, &raw, 0);
    // Signal 9, for example, becomes 137, as a shell would report it.
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  }
  posix_spawn_file_actions_destroy(&actions);
  run.output = ReadTextFile(outPath);
  fs::remove(outPath);
  return run;
}

TEST(MonitorStart, RunsNixoInItsPlaceWithNoArgumentsAndNoCount) {
  TempDesk desk;
  AddMessages(desk, 3);
  SetSignedOut(desk, -1);
  // The script leaves its argument count and its NIXO value in a file, so "0 <dir>" shows that no
  // argument was passed and that the variable was handed on. Its own exit code is what the parent
  // sees, as it runs in the monitor's place.
  WriteTextFile(desk.dir() + "/nixo.exe",
                "#!/bin/sh\necho \"$# $NIXO\" > \"$NIXO/started\"\n", 0755);

  const ChildRun run = RunNixomon(desk);

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(ReadTextFile(desk.dir() + "/started"), "0 " + desk.dir() + "\n");
}

TEST(MonitorStart, ProgramThatCannotStartIsNamedWithTheReason) {
  TempDesk desk;
  SetSignedOut(desk, -1);
  // The file is executable but its interpreter does not exist, so the failure comes only when the
  // system tries to run it.
  WriteTextFile(desk.dir() + "/NIXO.EXE", "#!/no/such/shell\ntouch \"$NIXO/started\"\n", 0755);

  const ChildRun run = RunNixomon(desk);

  EXPECT_NE(run.status, 0);
  const std::string prefix = "NIXO: cannot start " + desk.dir() + "\\NIXO.EXE: ";
  // rfind with position 0 matches only at the very start, which makes this a prefix test.
  EXPECT_EQ(run.output.rfind(prefix, 0), 0u) << run.output;
  // The 1 allows for the closing newline, so at least one character of reason must follow the
  // prefix.
  EXPECT_GT(run.output.size(), prefix.size() + 1) << "no reason given";
  // The first newline is also the last character, so the output is exactly one line.
  EXPECT_EQ(run.output.find('\n'), run.output.size() - 1) << run.output;
  EXPECT_FALSE(fs::exists(desk.dir() + "/started"));
}

// A script anyone may change is not run, even as root.
TEST(MonitorStart, AProgramOthersMayWriteIsNotRun) {
  TempDesk desk;
  SetSignedOut(desk, -1);
  // Had the script run, it would have left the file that the last check looks for.
  WriteTextFile(desk.dir() + "/NIXO.EXE", "#!/bin/sh\ntouch \"$NIXO/started\"\n", 0777);

  const ChildRun run = RunNixomon(desk);

  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output, "NIXO: not starting " + desk.dir() + "\\NIXO.EXE: group or others may write to " +
                            desk.dir() + "/NIXO.EXE; make it yours alone: chmod go-w " + desk.dir() +
                            "/NIXO.EXE\n");
  EXPECT_FALSE(fs::exists(desk.dir() + "/started"));
}

// A folder NIXOMON may not enter is said to be so, with a failing status,
// not taken for a desk without a data file.
TEST(MonitorDesk, AFolderThatCannotBeEnteredIsSaidToBeSo) {
  TempDesk desk;
  const testing::UnenterableFolder unenterable(desk.dir());
  ASSERT_TRUE(unenterable.ok());
  // Root passes folder permission checks, so the run is made under another user id, in a child so
  // that the test process keeps its own.
  const testing::ChildResult r = testing::RunInChildAs(kNobody, kNobody, [&](std::ostream& out) {
    MonitorHost host{[](double) {}, [](const std::string&) { return std::string("started"); }};
    return RunMonitor({"NIXO=" + desk.dir()}, out, host);
  });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, "NIXO: " + desk.dir() + ": cannot enter the desk folder: Permission denied\n");
}

// On a terminal a keystroke ends the pause; it is neither echoed nor taken,
// and the terminal's line mode comes back.
TEST(MonitorPause, KeystrokeStaysForTheShellAndTheTerminalIsGivenBack) {
  TempDesk desk;
  AddMessages(desk, 1);
  const std::string program = std::string(NIXO_BUILD_BIN_DIR) + "/nixomon";
  testing::PtyTerminal tty({program}, std::vector<std::string>{"NIXO=" + desk.dir()});
  const termios lineMode = tty.StartModes();
  // The later checks for a restored mode and a missing echo mean something only if the terminal
  // starts with both flags on.
  ASSERT_TRUE((lineMode.c_lflag & ICANON) && (lineMode.c_lflag & ECHO));

  // The key goes in once the pause has put the terminal in character mode.
  bool characterMode = false;
  // Waits up to about five seconds, looking every millisecond. A key sent while line mode is still
  // on would be echoed by the terminal and held until a newline.
  for (int i = 0; i < 5000 && !characterMode; ++i) {
    characterMode = (tty.Modes().c_lflag & ICANON) == 0;
    if (!characterMode) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(characterMode) << "the pause did not wait for a single keystroke";
  tty.Send("x");
  const int raw = tty.Wait();
  EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0);
  // The terminal turns "\n" into "\r\n" on output. An echoed key would show up here as an extra
  // "x".
  EXPECT_EQ(tty.output(), "NIXO:  1 New message.\r\n\a");

  EXPECT_EQ(tty.Modes().c_lflag, lineMode.c_lflag);
  pollfd keyLeft{tty.slave(), POLLIN, 0};
  // Must stop the test on failure, because the read below would block with no key waiting.
  ASSERT_EQ(::poll(&keyLeft, 1, 1000), 1) << "the keystroke was taken";
  char key = 0;
  EXPECT_EQ(::read(tty.slave(), &key, 1), 1);
  EXPECT_EQ(key, 'x');
}

}  // namespace
}  // namespace nixo
