#include "store/desk_trust.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>

#include "paths/dos_path.h"
#include "store/instance_lock.h"
#include "store/message_file.h"
#include "as_user.h"
#include "deep_folder.h"
#include "temp_desk.h"
#include "text/shell_words.h"

namespace nixo {
namespace {

namespace fs = std::filesystem;
using testing::TempDesk;

constexpr uid_t kNobody = 65534;

std::string Me() { return ::getpwuid(::geteuid())->pw_name; }

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteText(const std::string& path, const std::string& text, mode_t mode) {
  std::ofstream(path, std::ios::trunc) << text;
  ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

// Every entry of a folder with its kind, mode, owner and contents (or link
// target), to show that a refusal changed nothing.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> entries;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string path = e.path().string();
    struct stat st{};
    ::lstat(path.c_str(), &st);
    std::string what = std::to_string(st.st_mode) + " " + std::to_string(st.st_uid) + " ";
    if (S_ISLNK(st.st_mode)) what += fs::read_symlink(e.path()).string();
    if (S_ISREG(st.st_mode)) what += ReadText(path);
    entries[e.path().filename().string()] = what;
  }
  return entries;
}

// What a program does first on a desk: the folder, the data file as opened,
// the lock. The refusal's text, or "" when the desk is trusted.
std::string Refusal(const TempDesk& desk) {
  try {
    CheckDeskFolder(desk.dir(), desk.DataDir());
    MessageFile file(desk.DataDir());
    file.Open();
    InstanceLock lock(desk.DataDir());
  } catch (const Fault& e) {
    if (e.kind != FaultKind::kUntrusted) throw;
    return e.what();
  }
  return "";
}

// This test program's command line, as a hint to run it again shows it.
std::string ThisTestsCommand() {
  std::string command;
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  for (std::string word; std::getline(in, word, '\0');) {
    command += (command.empty() ? "" : " ") + ShellQuoted(word);
  }
  return command;
}

struct HostileDesk {
  std::string name;
  bool needsRoot;  // chown to another user
  // Spoils the desk; `outside` is a folder of the test's beside it.
  std::function<void(const TempDesk& desk, const std::string& outside)> spoil;
  // "<dir>" stands for the desk's folder, "<me>" for this user's name.
  std::string refusal;
};

std::string Expand(std::string text, const TempDesk& desk) {
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"<dir>", desk.dir()},
                                 {"<me>", Me()}, {"<command>", ThisTestsCommand()}}) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
      text.replace(at, from.size(), to);
    }
  }
  return text;
}

void Chmod(const std::string& path, mode_t mode) { ASSERT_EQ(::chmod(path.c_str(), mode), 0); }

void MoveOutAndLink(const TempDesk& desk, const std::string& outside, const std::string& name) {
  fs::rename(desk.DataFilePath(), outside + "/real.db");
  fs::create_symlink(outside + "/real.db", desk.dir() + "/" + name);
}

const std::string kLinkText =
    ": the file is a symbolic link; a desk's files must lie in the desk itself: put the file "
    "itself in place of the link ";

const HostileDesk kHostileDesks[] = {
    {"OwnersOwnDesk", false, [](const TempDesk&, const std::string&) {}, ""},
    {"ReadableByOthers", false,
     [](const TempDesk& d, const std::string&) {
       Chmod(d.dir(), 0755);
       Chmod(d.DataFilePath(), 0644);
     },
     ""},
    {"OpenFolder", false, [](const TempDesk& d, const std::string&) { Chmod(d.dir(), 0777); },
     "<dir>: group or others may write to the desk folder; make it yours alone: chmod go-w <dir>"},
    {"GroupWritableFolder", false,
     [](const TempDesk& d, const std::string&) { Chmod(d.dir(), 0770); },
     "<dir>: group or others may write to the desk folder; make it yours alone: chmod go-w <dir>"},
    {"OpenFile", false, [](const TempDesk& d, const std::string&) { Chmod(d.DataFilePath(), 0666); },
     "<dir>/NIXO.DB: group or others may write to the file; make it yours alone: chmod go-w "
     "<dir>/NIXO.DB"},
    {"AnotherUsersFile", true,
     [](const TempDesk& d, const std::string&) {
       ASSERT_EQ(::chown(d.DataFilePath().c_str(), kNobody, kNobody), 0);
     },
     "<dir>/NIXO.DB: the file belongs to another user (nobody); it must be yours: chown <me> "
     "<dir>/NIXO.DB"},
    {"AnotherUsersFolder", true,
     [](const TempDesk& d, const std::string&) {
       ASSERT_EQ(::chown(d.dir().c_str(), kNobody, kNobody), 0);
     },
     // Root is told to act as the desk's owner, not to take the desk.
     "<dir>: the desk folder belongs to nobody; run the program as nobody: runuser -u nobody -- "
     "<command>"},
    {"LinkAtDataFile", false,
     [](const TempDesk& d, const std::string& out) { MoveOutAndLink(d, out, "NIXO.DB"); },
     "<dir>/NIXO.DB" + kLinkText + "<dir>/NIXO.DB"},
    // The case-blind lookup finds the link; the check applies to it.
    {"LinkInLowerCase", false,
     [](const TempDesk& d, const std::string& out) { MoveOutAndLink(d, out, "nixo.db"); },
     "<dir>/nixo.db" + kLinkText + "<dir>/nixo.db"},
    {"LinkAtLockFile", false,
     [](const TempDesk& d, const std::string& out) {
       fs::create_symlink(out + "/made-by-the-lock", d.dir() + "/NIXO.LCK");
     },
     "<dir>/NIXO.LCK" + kLinkText + "<dir>/NIXO.LCK"},
    {"OpenLockFile", false,
     [](const TempDesk& d, const std::string&) { WriteText(d.dir() + "/NIXO.LCK", "", 0666); },
     "<dir>/NIXO.LCK: group or others may write to the file; make it yours alone: chmod go-w "
     "<dir>/NIXO.LCK"},
    {"FifoAtDataFile", false,
     [](const TempDesk& d, const std::string&) {
       fs::remove(d.DataFilePath());
       ASSERT_EQ(::mkfifo(d.DataFilePath().c_str(), 0600), 0);
     },
     "<dir>/NIXO.DB: the file is a FIFO; a desk's file must be a plain file: put the file itself "
     "there"},
    {"DevZeroLinkedAtDataFile", false,
     [](const TempDesk& d, const std::string&) {
       fs::remove(d.DataFilePath());
       fs::create_symlink("/dev/zero", d.DataFilePath());
     },
     "<dir>/NIXO.DB" + kLinkText + "<dir>/NIXO.DB"},
};

void PrintTo(const HostileDesk& c, std::ostream* os) { *os << c.name; }

class HostileDeskTable : public ::testing::TestWithParam<HostileDesk> {};

TEST_P(HostileDeskTable, RefusedWithItsReasonAndNothingChanged) {
  const HostileDesk& c = GetParam();
  if (c.needsRoot && ::geteuid() != 0) GTEST_SKIP() << "only root can give a file away";
  TempDesk desk;
  TempDesk outside;
  c.spoil(desk, outside.dir());
  const auto deskBefore = Snapshot(desk.dir());
  const auto outsideBefore = Snapshot(outside.dir());

  EXPECT_EQ(Refusal(desk), Expand(c.refusal, desk));
  // A trusted desk gets its lock file; a refused one nothing at all.
  if (!c.refusal.empty()) {
    EXPECT_EQ(Snapshot(desk.dir()), deskBefore);
  }
  EXPECT_EQ(Snapshot(outside.dir()), outsideBefore);
}

INSTANTIATE_TEST_SUITE_P(Desks, HostileDeskTable, ::testing::ValuesIn(kHostileDesks),
                         [](const auto& info) { return info.param.name; });

TEST(CreatePrivateFileTest, NewFilesAreTheOwnersWhateverTheUmaskAndNeverAnExistingEntry) {
  TempDesk desk;
  const std::string path = desk.dir() + "/NEW";
  const mode_t umask = ::umask(0277);
  const int fd = CreatePrivateFile(path).release();
  ::umask(umask);
  ASSERT_GE(fd, 0);
  ::close(fd);
  struct stat st{};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  EXPECT_EQ(CreatePrivateFile(path).get(), -1);
  EXPECT_EQ(errno, EEXIST);
  // A link is an existing entry too, dangling or not: its target is not made.
  fs::create_symlink(desk.dir() + "/target", desk.dir() + "/LINK");
  EXPECT_EQ(CreatePrivateFile(desk.dir() + "/LINK").get(), -1);
  EXPECT_FALSE(fs::exists(desk.dir() + "/target"));
}

struct ProgramCase {
  std::string name;
  bool needsRoot;
  // Prepares the program and returns its path; `dir` is a trusted folder.
  std::function<std::string(const std::string& dir)> make;
  // "" when it may run; "<dir>" stands for the folder.
  std::string problem;
};

std::string Program(const std::string& path, mode_t mode) {
  WriteText(path, "#!/bin/sh\n", mode);
  return path;
}

std::string Folder(const std::string& path, mode_t mode) {
  fs::create_directory(path);
  ::chmod(path.c_str(), mode);
  return path;
}

std::string Link(const std::string& target, const std::string& path) {
  fs::create_symlink(target, path);
  return path;
}

const ProgramCase kProgramCases[] = {
    {"OwnersProgram", false, [](const std::string& d) { return Program(d + "/NIXO.EXE", 0755); },
     ""},
    {"OpenScript", false, [](const std::string& d) { return Program(d + "/NIXO.EXE", 0777); },
     "group or others may write to <dir>/NIXO.EXE; make it yours alone: chmod go-w "
     "<dir>/NIXO.EXE"},
    {"AnotherUsersProgram", true,
     [](const std::string& d) {
       const std::string p = Program(d + "/NIXO.EXE", 0755);
       EXPECT_EQ(::chown(p.c_str(), kNobody, kNobody), 0);
       return p;
     },
     "<dir>/NIXO.EXE belongs to another user (nobody); it must be yours: chown <me> "
     "<dir>/NIXO.EXE"},
    {"InAGroupWritableFolder", false,
     [](const std::string& d) { return Program(Folder(d + "/bin", 0775) + "/NIXO.EXE", 0755); },
     "group or others may write to the folder <dir>/bin; make it yours alone: chmod go-w "
     "<dir>/bin"},
    {"InAnotherUsersFolder", true,
     [](const std::string& d) {
       const std::string p = Program(Folder(d + "/bin", 0755) + "/NIXO.EXE", 0755);
       EXPECT_EQ(::chown((d + "/bin").c_str(), kNobody, kNobody), 0);
       return p;
     },
     "the folder <dir>/bin belongs to another user (nobody); it must be yours: chown <me> "
     "<dir>/bin"},
    // Like /tmp: nobody may rename or remove another's entries there.
    {"InRootsStickyFolder", true,
     [](const std::string& d) { return Program(Folder(d + "/tmp", 01777) + "/NIXO.EXE", 0755); },
     ""},
    {"LinkToTheOwnersProgram", false,
     [](const std::string& d) {
       Program(Folder(d + "/bin", 0700) + "/nixo", 0755);
       return Link("bin/nixo", d + "/NIXO.EXE");
     },
     ""},
    {"LinkToAnOpenScript", false,
     [](const std::string& d) {
       Program(d + "/nixo", 0757);
       return Link(d + "/nixo", d + "/NIXO.EXE");
     },
     "group or others may write to <dir>/nixo; make it yours alone: chmod go-w <dir>/nixo"},
    {"LinkIntoAnOpenFolder", false,
     [](const std::string& d) {
       Program(Folder(d + "/open", 0777) + "/nixo", 0755);
       return Link("open/nixo", d + "/NIXO.EXE");
     },
     "group or others may write to the folder <dir>/open; make it yours alone: chmod go-w "
     "<dir>/open"},
    // The link itself lies in an open folder: anyone could point it elsewhere.
    {"LinkInAnOpenFolder", false,
     [](const std::string& d) {
       Program(d + "/nixo", 0755);
       return Link(d + "/nixo", Folder(d + "/open", 0777) + "/NIXO.EXE");
     },
     "group or others may write to the folder <dir>/open; make it yours alone: chmod go-w "
     "<dir>/open"},
    // A folder on the way is a link into a folder of an open one.
    {"ThroughALinkedFolder", false,
     [](const std::string& d) {
       Program(Folder(Folder(d + "/open", 0777) + "/bin", 0755) + "/NIXO.EXE", 0755);
       Link(d + "/open/bin", d + "/bin");
       return d + "/bin/NIXO.EXE";
     },
     "group or others may write to the folder <dir>/open; make it yours alone: chmod go-w "
     "<dir>/open"},
    {"NotRunnable", false, [](const std::string& d) { return Program(d + "/NIXO.EXE", 0644); },
     "<dir>/NIXO.EXE may not be run by anyone; make it a program: chmod u+x <dir>/NIXO.EXE"},
    // In a folder like /tmp another user's link may lie beside the owner's:
    // they could point it anywhere at any moment.
    {"AnotherUsersLink", true,
     [](const std::string& d) {
       Program(d + "/nixo", 0755);
       const std::string link = Link(d + "/nixo", Folder(d + "/tmp", 01777) + "/link");
       EXPECT_EQ(::lchown(link.c_str(), kNobody, kNobody), 0);
       return Link(link, d + "/NIXO.EXE");
     },
     "the link <dir>/tmp/link belongs to another user (nobody), who may point it anywhere; it "
     "must be yours: chown -h <me> <dir>/tmp/link"},
    {"BackOutOfAFolderIntoAnOpenOne", false,
     [](const std::string& d) {
       Folder(d + "/bin", 0700);
       Program(Folder(d + "/open", 0777) + "/nixo", 0755);
       return Link("bin/../open/nixo", d + "/NIXO.EXE");
     },
     "group or others may write to the folder <dir>/open; make it yours alone: chmod go-w "
     "<dir>/open"},
    // A name made to drive a terminal reaches none: its controls are escaped,
    // and the mending command names it as the shell reads it back.
    {"ControlsInAFolderName", false,
     [](const std::string& d) {
       Program(Folder(d + "/\x1b]2;owned\a\x1b[2J", 0777) + "/nixo", 0755);
       return Link(d + "/\x1b]2;owned\a\x1b[2J/nixo", d + "/NIXO.EXE");
     },
     "group or others may write to the folder <dir>/\\033]2;owned\\a\\033[2J; make it yours "
     "alone: chmod go-w $'<dir>/\\033]2;owned\\a\\033[2J'"},
    {"DanglingLink", false, [](const std::string& d) { return Link(d + "/gone", d + "/NIXO.EXE"); },
     "cannot look at <dir>/gone: No such file or directory"},
    {"AFolder", false, [](const std::string& d) { return Folder(d + "/NIXO.EXE", 0700); },
     "<dir>/NIXO.EXE is a folder, not a program file"},
};

void PrintTo(const ProgramCase& c, std::ostream* os) { *os << c.name; }

class ProgramTable : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(ProgramTable, OnlyAProgramNobodyElseCanChangeMayRun) {
  const ProgramCase& c = GetParam();
  if (c.needsRoot && ::geteuid() != 0) GTEST_SKIP() << "needs root";
  TempDesk desk;
  const std::string path = c.make(desk.dir());
  EXPECT_EQ(ProgramFileProblem(path), Expand(c.problem, desk));
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramTable, ::testing::ValuesIn(kProgramCases),
                         [](const auto& info) { return info.param.name; });

// The exit status of `path` run through RunProgramFile in a child, with no
// arguments and NIXO=here; 99 when it was refused or could not start.
int RunInChild(const std::string& path) {
  const pid_t child = ::fork();
  if (child == 0) {
    RunProgramFile(path, {path}, {"NIXO=here"});
    ::_exit(99);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(RunProgramFileTest, AScriptRunsWithNoArgumentsAndTheEnvironmentGiven) {
  TempDesk desk;
  // Status 7 only when started as asked.
  const std::string program = Program(desk.dir() + "/NIXO.EXE", 0700);
  WriteText(program, "#!/bin/sh\n[ $# = 0 ] && [ \"$NIXO\" = here ] && exit 7\nexit 1\n", 0700);
  EXPECT_EQ(RunInChild(program), 7);
  EXPECT_EQ(RunProgramFile(desk.dir() + "/MISSING.EXE", {}, {}),
            "cannot look at " + desk.dir() + "/MISSING.EXE: No such file or directory");
}

// What runs is the file that was checked, whatever the name leads to by then.
TEST(RunProgramFileTest, TheFileOpenedRunsEvenWhenItsNameNowLeadsElsewhere) {
  TempDesk desk;
  const std::string program = desk.dir() + "/NIXO.EXE";
  WriteText(program, "#!/bin/sh\nexit 7\n", 0700);
  ProgramFile opened = OpenProgramFile(program);
  const int fd = opened.fd.release();
  ASSERT_GE(fd, 0) << opened.problem;
  WriteText(desk.dir() + "/other", "#!/bin/sh\nexit 9\n", 0700);
  fs::rename(desk.dir() + "/other", program);

  const pid_t child = ::fork();
  if (child == 0) {
    RunOpenProgram(fd, {program}, {});
    ::_exit(99);
  }
  ::close(fd);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
}

// Another user flips their link in a folder like /tmp between the owner's
// program and their own, as fast as they can, while the owner's programs
// start it: their program never runs as the owner.
TEST(RunProgramFileTest, AnotherUsersFlippingLinkNeverRunsTheirProgram) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root and a second user";
  char base[] = "/tmp/nixo-race-XXXXXX";
  ASSERT_NE(::mkdtemp(base), nullptr);
  const std::string dir = base;
  ASSERT_EQ(::chmod(base, 0755), 0);
  const std::string shared = Folder(dir + "/shared", 01777);
  const std::string real = dir + "/nixo";
  WriteText(real, "#!/bin/sh\nexit 0\n", 0755);
  const std::string theirs = shared + "/theirs";
  const std::string link = shared + "/link";
  const std::string program = Link(link, dir + "/NIXO.EXE");

  const pid_t flipper = ::fork();
  ASSERT_GE(flipper, 0);
  if (flipper == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
        ::setresuid(kNobody, kNobody, kNobody) != 0) {
      ::_exit(1);
    }
    std::ofstream(theirs) << "#!/bin/sh\nexit 42\n";
    ::chmod(theirs.c_str(), 0755);
    const std::string next = shared + "/next";
    for (;;) {
      for (const std::string& target : {real, theirs}) {
        if (::symlink(target.c_str(), next.c_str()) == 0) ::rename(next.c_str(), link.c_str());
      }
    }
  }
  struct stat st{};
  for (int i = 0; i < 5000 && ::lstat(link.c_str(), &st) != 0; ++i) ::usleep(1000);
  ASSERT_EQ(st.st_uid, kNobody) << "the other user's link did not appear";

  int theirsRan = 0;
  int refused = 0;
  for (int i = 0; i < 300; ++i) {
    const int status = RunInChild(program);
    theirsRan += status == 42;
    refused += status == 99;
  }
  ::kill(flipper, SIGKILL);
  ::waitpid(flipper, nullptr, 0);
  EXPECT_EQ(theirsRan, 0);
  EXPECT_EQ(refused, 300);
  EXPECT_EQ(ProgramFileProblem(program).rfind("the link " + link + " belongs to another user", 0),
            0u);
  fs::remove_all(dir);
}

// The folders a desk lies in are checked as a program's are.
struct DeskPathCase {
  std::string name;
  bool needsRoot;
  // Makes the desk's folders under the trusted folder `dir`; returns the
  // desk's path as NIXO would be given it.
  std::function<std::string(const std::string& dir)> make;
  std::string refusal;  // "<dir>" stands for the trusted folder, "" for none
};

const DeskPathCase kDeskPathCases[] = {
    {"InFoldersOfTheOwner", false,
     [](const std::string& d) { return Folder(Folder(d + "/home", 0755) + "/desk", 0700); }, ""},
    {"InAnOpenFolder", false,
     [](const std::string& d) { return Folder(Folder(d + "/open", 0777) + "/desk", 0700); },
     "<dir>/open/desk: group or others may write to the folder <dir>/open; make it yours alone: "
     "chmod go-w <dir>/open"},
    {"BelowAnOpenFolder", false,
     [](const std::string& d) {
       return Folder(Folder(Folder(d + "/open", 0770) + "/mine", 0700) + "/desk", 0700);
     },
     "<dir>/open/mine/desk: group or others may write to the folder <dir>/open; make it yours "
     "alone: chmod go-w <dir>/open"},
    {"ThroughALinkInAnOpenFolder", false,
     [](const std::string& d) {
       Folder(d + "/desk", 0700);
       return Link(d + "/desk", Folder(d + "/open", 0777) + "/desk");
     },
     "<dir>/open/desk: group or others may write to the folder <dir>/open; make it yours alone: "
     "chmod go-w <dir>/open"},
    {"InRootsStickyFolder", true,
     [](const std::string& d) { return Folder(Folder(d + "/tmp", 01777) + "/desk", 0700); }, ""},
    {"InAnotherUsersFolder", true,
     [](const std::string& d) {
       const std::string desk = Folder(Folder(d + "/theirs", 0755) + "/desk", 0700);
       EXPECT_EQ(::chown((d + "/theirs").c_str(), kNobody, kNobody), 0);
       return desk;
     },
     "<dir>/theirs/desk: the folder <dir>/theirs belongs to another user (nobody); it must be "
     "yours: chown <me> <dir>/theirs"},
};

void PrintTo(const DeskPathCase& c, std::ostream* os) { *os << c.name; }

class DeskPathTable : public ::testing::TestWithParam<DeskPathCase> {};

TEST_P(DeskPathTable, ADeskOthersCouldMoveAwayIsRefused) {
  const DeskPathCase& c = GetParam();
  if (c.needsRoot && ::geteuid() != 0) GTEST_SKIP() << "needs root";
  TempDesk scratch;
  const std::string desk = c.make(scratch.dir());
  std::string refusal;
  try {
    CheckDeskFolder(desk, desk);
  } catch (const Fault& e) {
    if (e.kind != FaultKind::kUntrusted) throw;
    refusal = e.what();
  }
  EXPECT_EQ(refusal, Expand(c.refusal, scratch));
}

INSTANTIATE_TEST_SUITE_P(Desks, DeskPathTable, ::testing::ValuesIn(kDeskPathCases),
                         [](const auto& info) { return info.param.name; });

// Root setting up a user's desk may go through that user's folders: they
// could change the desk anyway.
TEST(DeskPathTest, FoldersOfTheDesksOwnerAreTrustedForIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  TempDesk scratch;
  const std::string home = Folder(scratch.dir() + "/home", 0755);
  const std::string desk = Folder(home + "/desk", 0700);
  ASSERT_EQ(::chown(home.c_str(), kNobody, kNobody), 0);
  EXPECT_NE(DeskPathProblem(desk), "");
  ASSERT_EQ(::chown(desk.c_str(), kNobody, kNobody), 0);
  EXPECT_EQ(DeskPathProblem(desk), "");
}

// From a folder too deep for its path to be had, a relative desk cannot be
// followed from "/": it is refused, never taken for one still to be made,
// here below a folder others may write to, which the walk would refuse.
TEST(DeskPathTest, ARelativeDeskInAFolderTooDeepToNameIsRefused) {
  TempDesk scratch;
  const testing::DeepFolder deep(scratch.dir(), 0777);
  ASSERT_TRUE(deep.ok());
  ASSERT_EQ(::mkdirat(deep.fd(), "desk", 0700), 0);
  const testing::InFolder in(deep.fd());
  ASSERT_TRUE(in.ok());
  const std::string expected =
      "cannot tell the current folder's path (it is longer than 4096 bytes), so the relative path "
      "desk cannot be checked; give its full path, or start from a folder nearer /";
  for (const std::string& desk : std::vector<std::string>{"desk", "./desk", "../" + std::string(200, 'd') + "/desk"}) {
    SCOPED_TRACE(desk);
    const std::string problem = DeskPathProblem(desk);
    EXPECT_NE(problem.find("cannot tell the current folder's path (it is longer than 4096 bytes)"),
              std::string::npos) << problem;
    EXPECT_NE(problem.find("the relative path " + desk + " cannot be checked"), std::string::npos);
    std::string refusal;
    try {
      CheckDeskFolder(desk, desk);
    } catch (const Fault& e) {
      EXPECT_EQ(e.kind, FaultKind::kUntrusted);
      refusal = e.what();
    }
    EXPECT_EQ(refusal, desk + ": " + problem);
    const ProgramFile program = OpenProgramFile(desk + "/on-message");
    EXPECT_FALSE(program.fd);
    EXPECT_NE(program.problem.find("cannot tell the current folder's path"), std::string::npos);
  }
  EXPECT_EQ(DeskPathProblem("desk"), expected);
}

// What root makes in a user's desk is the user's, or the user's own NIXO
// could no longer open it.
TEST(DeskOwnerTest, FilesRootMakesInAUsersDeskAreTheUsers) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root and a second user";
  TempDesk desk;
  desk.AppendMessage({"Kept"}, kStatusRead);
  desk.AppendMessage({"Gone"}, kStatusDeleted);
  for (const auto& e : fs::directory_iterator(desk.dir())) {
    ASSERT_EQ(::chown(e.path().c_str(), kNobody, kNobody), 0);
  }
  ASSERT_EQ(::chown(desk.dir().c_str(), kNobody, kNobody), 0);

  {
    InstanceLock lock(desk.DataDir());
    MessageFile file(desk.DataDir());
    file.Open();
    HeaderRecord header = file.ReadHeader();
    file.RemoveDeletedMessages(header);  // through NIXO.DB.NEW
    EXPECT_EQ(header.LastRecord(), 2);
  }
  const int fd = CreatePrivateFile(desk.dir() + "/made.part").release();
  ASSERT_GE(fd, 0);
  ::close(fd);
  for (const char* name : {"NIXO.LCK", "NIXO.DB", "made.part"}) {
    struct stat st{};
    ASSERT_EQ(::stat((desk.dir() + "/" + name).c_str(), &st), 0) << name;
    EXPECT_EQ(st.st_uid, kNobody) << name;
    EXPECT_EQ(st.st_gid, kNobody) << name;
    EXPECT_EQ(st.st_mode & 07777, 0600u) << name;
  }
}

// A folder this user may not enter is said to be so, not taken for a desk
// without a data file.
TEST(DeskFolderTest, AFolderThatCannotBeEnteredIsSaidToBeSo) {
  TempDesk desk;
  const testing::UnenterableFolder unenterable(desk.dir());
  ASSERT_TRUE(unenterable.ok());
  const testing::ChildResult r = testing::RunInChildAs(kNobody, kNobody, [&](std::ostream& out) {
    try {
      CheckDeskFolder(desk.dir(), desk.DataDir());
    } catch (const Fault& e) {
      out << e.what();
      return 1;
    }
    return 0;
  });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, desk.dir() + ": cannot enter the desk folder: Permission denied");
}

}  // namespace
}  // namespace nixo
