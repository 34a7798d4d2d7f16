#include "store/desk_trust.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>

#include "store/instance_lock.h"
#include "store/message_file.h"
#include "temp_desk.h"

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
  } catch (const UntrustedDesk& e) {
    return e.what();
  }
  return "";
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
                                 {"<me>", Me()}}) {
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
     "<dir>: the desk folder belongs to another user (nobody); it must be yours: chown <me> <dir>"},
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
  const int fd = CreatePrivateFile(path);
  ::umask(umask);
  ASSERT_GE(fd, 0);
  ::close(fd);
  struct stat st{};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  EXPECT_EQ(CreatePrivateFile(path), -1);
  EXPECT_EQ(errno, EEXIST);
  // A link is an existing entry too, dangling or not: its target is not made.
  fs::create_symlink(desk.dir() + "/target", desk.dir() + "/LINK");
  EXPECT_EQ(CreatePrivateFile(desk.dir() + "/LINK"), -1);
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

}  // namespace
}  // namespace nixo
