// A fault's two texts: the host's, with the file's whole path, and row 25's,
// with the file by its name alone.
#include "fault/fault.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace nixo {
namespace {

// A folder named like the file, and a reason that names the folder too:
// only the file's own folder is left out, never the same words elsewhere.
TEST(FaultTest, RowTwentyFiveLeavesOutTheFileFolderAndNothingElse) {
  const std::string folder = "/srv/NIXO.DB/";
  const Fault fault = PathFault(FaultKind::kFile, folder + "NIXO.DB",
                                "cannot make a new copy beside it in " + folder, ENOSPC);
  EXPECT_EQ(std::string(fault.what()),
            "/srv/NIXO.DB/NIXO.DB: cannot make a new copy beside it in /srv/NIXO.DB/: "
            "No space left on device");
  EXPECT_EQ(fault.Shown(),
            "NIXO.DB: cannot make a new copy beside it in /srv/NIXO.DB/: No space left on device");
}

// The command that mends a fault names the file as the shell needs it, in
// quotes where the whole path needs them.
TEST(FaultTest, TheMendingCommandNamesTheFileAsItsLastWord) {
  struct Case {
    std::string folder, host, shown;
  } const cases[] = {
      {"/srv/desk/",
       "/srv/desk/NIXO.DB: group or others may write to the file; make it yours "
       "alone: chmod go-w /srv/desk/NIXO.DB",
       "NIXO.DB: group or others may write to the file; make it yours alone: chmod go-w NIXO.DB"},
      {"/srv/front desk/",
       "/srv/front desk/NIXO.DB: group or others may write to the file; make it yours alone: "
       "chmod go-w '/srv/front desk/NIXO.DB'",
       "NIXO.DB: group or others may write to the file; make it yours alone: chmod go-w "
       "'NIXO.DB'"},
  };
  for (const Case& c : cases) {
    const Fault fault(FaultKind::kUntrusted, c.folder, "NIXO.DB",
                      "group or others may write to the file", 0,
                      "make it yours alone: chmod go-w");
    EXPECT_EQ(std::string(fault.what()), c.host);
    EXPECT_EQ(fault.Shown(), c.shown);
  }
}

// A system name splits at its backslash, a fault of no file is its action
// alone, and a relabelled fault keeps its text.
TEST(FaultTest, PartsMakeTheTextWhateverIsMissing) {
  const Fault dos = PathFault(FaultKind::kFile, "C:\\DESK\\NIXO.DB", "", EIO);
  EXPECT_EQ(std::string(dos.what()), "C:\\DESK\\NIXO.DB: Input/output error");
  EXPECT_EQ(dos.Shown(), "NIXO.DB: Input/output error");

  const Fault check(FaultKind::kPasswordCheck, "", "", "not enough memory to check the password");
  EXPECT_EQ(std::string(check.what()), "not enough memory to check the password");
  EXPECT_EQ(check.Shown(), check.what());

  const Fault picture = dos.Relabelled(FaultKind::kPicture);
  EXPECT_EQ(std::string(picture.what()), dos.what());
  EXPECT_FALSE(picture.Survivable());
  EXPECT_TRUE(dos.Survivable());
  EXPECT_FALSE(TextFault(FaultKind::kHost, "NIXO cannot wait for keys", EINTR).Survivable());
}

// A program's words after a fault end its text, whichever part it ended
// with, and the system's reason is told once; the kind stays for whoever
// tells it.
TEST(FaultTest, WordsAfterAFaultEndItsTextAndKeepItsKind) {
  const Fault told = TextFault(FaultKind::kHost, "cannot read the terminal", EIO);
  EXPECT_EQ(std::string(told.what()), "cannot read the terminal: Input/output error");
  const Fault followed = PathFault(FaultKind::kInUse, "/srv/desk/NIXO.LCK", "in use", EAGAIN)
                             .Followed("; end it, then reset the passwords");
  EXPECT_EQ(std::string(followed.what()),
            "/srv/desk/NIXO.LCK: in use: Resource temporarily unavailable; end it, then reset "
            "the passwords");
  EXPECT_EQ(followed.Shown(), followed.what());
  EXPECT_EQ(followed.kind, FaultKind::kInUse);
}

}  // namespace
}  // namespace nixo
