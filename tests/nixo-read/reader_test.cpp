/*
 * Runs RunReader inside the test process on a desk of three messages, one read, one deleted and
 * one new, and compares its output with texts written out in full. The refusal tests spoil the
 * desk, read it, and mend it before checking anything. One test calls OpenDesk and PrintMessages
 * separately, to fit a removal between opening and printing. The last builds desks with control
 * characters in their names and checks what reaches the terminal.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "text/cp437.h"
#include "paths/dos_path.h"
#include "nixo-read/reader.h"
#include "shell_word.h"
#include "store/instance_lock.h"
#include "store/message_file.h"
#include "temp_desk.h"
#include "text/shell_words.h"

namespace nixo::testing {
namespace {

struct Result {
  int status;
  std::string out, err;
};

class ReaderTest : public ::testing::Test {
 protected:
  // The expected texts hold clock times and "+00:00", so the zone is fixed for the whole process;
  // tzset makes the C library take up the changed variable. The three messages and the header make
  // LastRecord 4.
  ReaderTest() {
    ::setenv("TZ", "UTC0", 1);
    ::tzset();
    // Read, deleted, new: as a desk is after some reading.
    temp.AppendMessage({"Ann Smith", "Acme", "555 1234", "Call me", "", "", "Yes"}, kStatusRead,
                       MakeDateSerial(2026, 12, 20, 9, 5, 0));
    // Only the name is given, so the other items print as bare labels.
    temp.AppendMessage({"Bob"}, kStatusDeleted, MakeDateSerial(2026, 12, 20, 13, 40, 0));
    // The blank second line lies between two filled ones and must survive, unlike the blank lines
    // that end Ann's message. Half past midnight tests the 12-hour clock, which has to say 12:30
    // AM.
    temp.AppendMessage({"Zoë"_cp, "Café"_cp, "", "first", "", "third \"q\"", ""}, kStatusNew,
                       MakeDateSerial(2026, 12, 21, 0, 30, 0));
  }

  // The environment is empty unless given, so a NIXO variable in the tester's own shell cannot
  // choose the desk.
  Result Read(std::vector<std::string> args, std::vector<std::string> environment = {}) {
    std::ostringstream out, err;
    const int status = RunReader(args, environment, out, err);
    return {status, out.str(), err.str()};
  }

  TempDesk temp;
};

// Ann's two empty message lines come last and leave no trace here. "of 3" counts the deleted
// message too.
const char* const kAnn =
    "Message 1 of 3: read\n"
    "Taken:      Sunday December 20, 2026  9:05 AM\n"
    "Name:       Ann Smith\n"
    "Company:    Acme\n"
    "Telephone:  555 1234\n"
    "Message:    Call me\n"
    "Urgent?     Yes\n";
// A label with nothing after it ends at its colon, without the padding that lines up the filled
// ones.
const char* const kBob =
    "Message 2 of 3: deleted\n"
    "Taken:      Sunday December 20, 2026  1:40 PM\n"
    "Name:       Bob\n"
    "Company:\n"
    "Telephone:\n"
    "Message:\n"
    "Urgent?\n";
// Later message lines are indented 12 columns to stand under the first; the blank one between them
// carries no indent at all.
const char* const kZoe =
    "Message 3 of 3: new\n"
    "Taken:      Monday December 21, 2026  12:30 AM\n"
    "Name:       Zoë\n"
    "Company:    Café\n"
    "Telephone:\n"
    "Message:    first\n"
    "\n"
    "            third \"q\"\n"
    "Urgent?\n";

// Each message is one object on one line, so the output can be read line by line.
const char* const kAnnJson =
    "{\"number\":1,\"status\":\"read\",\"time\":\"2026-12-20T09:05:00+00:00\","
    "\"from\":\"Ann Smith\",\"company\":\"Acme\",\"phone\":\"555 1234\","
    "\"message\":\"Call me\",\"urgent\":\"Yes\"}\n";
const char* const kBobJson =
    "{\"number\":2,\"status\":\"deleted\",\"time\":\"2026-12-20T13:40:00+00:00\","
    "\"from\":\"Bob\",\"company\":\"\",\"phone\":\"\",\"message\":\"\",\"urgent\":\"\"}\n";
// The message lines are joined with \n, so "first", "" and "third" give two in a row, and the
// quotes inside the text are escaped.
const char* const kZoeJson =
    "{\"number\":3,\"status\":\"new\",\"time\":\"2026-12-21T00:30:00+00:00\","
    "\"from\":\"Zoë\",\"company\":\"Café\",\"phone\":\"\","
    "\"message\":\"first\\n\\nthird \\\"q\\\"\",\"urgent\":\"\"}\n";

TEST_F(ReaderTest, BothFormatsAllOrNewOnlyAndTheFileUnchanged) {
  const std::string dir = temp.dir();
  const struct {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{dir}, std::string(kAnn) + "\n" + kBob + "\n" + kZoe},
      {{"--new", dir}, kZoe},
      {{"--json", dir}, std::string(kAnnJson) + kBobJson + kZoeJson},
      {{dir, "--json", "--new"}, kZoeJson},
  };
  // Reading must not mark the new message as read or touch any other byte; the file is compared
  // after all the cases have run.
  const auto before = temp.FileBytes();
  for (const auto& c : cases) {
    const Result r = Read(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    // Text blocks have one blank line between them and none after the last, while JSON lines
    // follow each other directly. The last case also puts the options after the folder.
    EXPECT_EQ(r.out, c.out) << c.args[0];
    EXPECT_EQ(r.err, "");
  }
  EXPECT_EQ(temp.FileBytes(), before);
}

TEST_F(ReaderTest, TheDeskComesFromNixoAsNixomonFindsItAndWorksWhileNixoHoldsTheLock) {
  // Held until the test ends, so the read below happens while another holder has the desk.
  InstanceLock nixoRuns(temp.DataDir());
  // The variable is found whatever its case, and the first match counts: taking the later
  // NIXO=/nowhere would fail.
  const Result r = Read({"--json", "--new"}, {"HOME=/tmp", "nixo=" + temp.dir(), "NIXO=/nowhere"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, kZoeJson);
}

TEST_F(ReaderTest, AReadThatBeganBeforeARemovalReadsTheOldFileWhole) {
  MessageFile file(temp.DataDir());
  // The header is read now and still speaks of three messages; file keeps the old data file open
  // through the rename below.
  const HeaderRecord header = OpenDesk(temp.DataDir(), file);
  {
    // NIXO removes the deleted message meanwhile: a new copy renamed in.
    MessageFile nixo(temp.DataDir());
    nixo.Open();
    HeaderRecord h = nixo.ReadHeader();
    nixo.RemoveDeletedMessages(h);
    // The name already leads to the shorter file, the header and two messages, before anything is
    // printed.
    ASSERT_EQ(temp.Header().LastRecord(), 3);
  }
  std::ostringstream out;
  PrintMessages(file, header, ReaderOptions{.json = true}, out);
  EXPECT_EQ(out.str(), std::string(kAnnJson) + kBobJson + kZoeJson);

  // A new read opens the new file: Bob is gone and Zoë moves from number 3 to 2.
  const Result after = Read({"--json", temp.dir()});
  EXPECT_EQ(after.out, std::string(kAnnJson) +
                           "{\"number\":2,\"status\":\"new\",\"time\":\"2026-12-21T00:30:00+00:00\","
                           "\"from\":\"Zoë\",\"company\":\"Café\",\"phone\":\"\","
                           "\"message\":\"first\\n\\nthird \\\"q\\\"\",\"urgent\":\"\"}\n");
}

TEST_F(ReaderTest, CommandLineAnswers) {
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out, errStart;
  } cases[] = {
      {{"--version"}, 0, "nixo-read 1.0\n", ""},
      {{"--bogus", temp.dir()}, 2, "", "nixo-read: unknown option --bogus\nusage: nixo-read"},
      {{temp.dir(), temp.dir()}, 2, "", "nixo-read: more than one desk given\nusage:"},
      {{}, 2, "", "nixo-read: no desk: give DIR or set the variable NIXO\nusage:"},
  };
  for (const auto& c : cases) {
    const Result r = Read(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    // Only the start of the error text is compared, so the usage that follows may change without
    // breaking the cases.
    EXPECT_EQ(r.err.rfind(c.errStart, 0), 0u) << r.err;
  }
  const Result help = Read({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage: nixo-read [--new] [--json] [--follow] [DIR]\n", 0), 0u);
}

TEST_F(ReaderTest, AnUntrustedOrMissingDeskIsRefusedSayingWhy) {
  const std::string dir = temp.dir();
  const std::string file = temp.DataFilePath();
  const std::vector<std::uint8_t> whole = temp.FileBytes();
  const struct {
    const char* what;
    // These capture the locals above by reference, so they may run only while this test's
    // variables live.
    std::function<void()> spoil, mend;
    std::string err;
  } cases[] = {
      {"open folder", [&] { ::chmod(dir.c_str(), 0777); }, [&] { ::chmod(dir.c_str(), 0700); },
       "group or others may write to the desk folder; make it yours alone: chmod go-w " + dir},
      {"open file", [&] { ::chmod(file.c_str(), 0666); }, [&] { ::chmod(file.c_str(), 0600); },
       "group or others may write to the file; make it yours alone: chmod go-w " + file},
      {"link", [&] {
         ::rename(file.c_str(), (file + ".real").c_str());
         // The link leads to the intact file, so it is refused for being a link and not for what
         // it holds. Renaming the real file over it later replaces the link itself.
         EXPECT_EQ(::symlink((file + ".real").c_str(), file.c_str()), 0);
       },
       [&] { ::rename((file + ".real").c_str(), file.c_str()); },
       "NIXO.DB: the file is a symbolic link"},
      {"FIFO", [&] {
         ::rename(file.c_str(), (file + ".real").c_str());
         ::mkfifo(file.c_str(), 0600);
       },
       [&] {
         ::unlink(file.c_str());
         ::rename((file + ".real").c_str(), file.c_str());
       },
       "NIXO.DB: the file is a FIFO"},
      {"missing", [&] { ::rename(file.c_str(), (file + ".real").c_str()); },
       [&] { ::rename((file + ".real").c_str(), file.c_str()); }, "NIXO.DB not found"},
      // One damage the store refuses; every other is in the store's tests.
      {"damaged",
       [&] {
         // One byte less leaves three whole records and a part of the fourth, while the header
         // still says 4.
         std::vector<std::uint8_t> cut = whole;
         cut.pop_back();
         temp.SetFileBytes(cut);
       },
       [&] { temp.SetFileBytes(whole); },
       "NIXO.DB: LastRecord is 4, past the end of the file (3 records)"},
  };
  for (const auto& c : cases) {
    c.spoil();
    const Result r = Read({dir});
    // Mended before any check, so a failed expectation cannot leave the next case a spoiled desk.
    c.mend();
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(r.out, "") << c.what;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << c.what << ": " << r.err;
  }
  // Shows too that the refusals above came from the spoiling and not from the desk itself.
  EXPECT_EQ(Read({dir}).status, 0);  // each case mended
}

// A desk named to drive a terminal: every line of nixo-read's shows its
// name escaped, and a mending command pastes into bash as the very path.
TEST(ReaderOnAControlledName, EveryLineEscapesTheNameAndTheMendPastes) {
  for (const char* name : kControlledNames) {
    SCOPED_TRACE(Visible(name));
    // A new desk for each name, with the name as its folder, so the control characters are part of
    // every path printed.
    TempDesk temp(DeskOptions{.folderName = name});
    const std::string dir = temp.dir();
    const std::string file = temp.DataFilePath();
    const struct {
      const char* what;
      std::function<void()> spoil, mend;
      // The --follow case must be refused before any following starts, or the call would not
      // return.
      std::vector<std::string> args;
      int status;
      // says holds the name in its escaped, visible form, mendsPath the raw one: the same path is
      // expected both ways in one message.
      std::string says, mendsPath;  // mendsPath "": no mending command
    } cases[] = {
        {"missing", [&] { ::rename(file.c_str(), (file + ".real").c_str()); },
         [&] { ::rename((file + ".real").c_str(), file.c_str()); }, {dir}, 1,
         Visible(file) + " not found\n", ""},
        {"open folder", [&] { ::chmod(dir.c_str(), 0777); }, [&] { ::chmod(dir.c_str(), 0700); },
         {"--follow", dir}, 1, Visible(dir) + ": group or others may write to the desk folder", dir},
        {"open file", [&] { ::chmod(file.c_str(), 0666); }, [&] { ::chmod(file.c_str(), 0600); },
         {dir}, 1, Visible(file) + ": group or others may write to the file", file},
        {"wrong option", [] {}, [] {}, {std::string("--") + name}, 2,
         "unknown option --" + Visible(name) + "\n", ""},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      std::ostringstream out, err;
      c.spoil();
      const int status = RunReader(c.args, {}, out, err);
      c.mend();
      EXPECT_EQ(status, c.status);
      EXPECT_EQ(out.str(), "");
      // Checks the raw bytes of the error text; Visible is used only to show them harmlessly when
      // the check fails.
      EXPECT_FALSE(DrivesTheTerminal(err.str())) << Visible(err.str());
      EXPECT_NE(err.str().find(c.says), std::string::npos) << Visible(err.str());
      if (!c.mendsPath.empty()) {
        // Takes the path out of the printed command as a shell would read it. It must equal the
        // real path byte for byte, or the pasted chmod would miss the desk.
        EXPECT_EQ(PastedPath(err.str(), "chmod go-w"), c.mendsPath) << Visible(err.str());
      }
    }
  }
}

}  // namespace
}  // namespace nixo::testing
