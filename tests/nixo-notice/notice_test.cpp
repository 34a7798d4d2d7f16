/*
 * Runs RunNotice inside the test process on a throwaway desk and checks the header it leaves, the
 * text it prints and the events it logs. The fixture passes the same desk and log to each run, so
 * a test that runs more than once starts from what the run before left. Programs planted as
 * on-message show what the desk's owner is told. HandRemoval plays the other side of a race, and
 * its steps have a fixed order: lock, wait for the notice to block, swap the file, let go.
 */
#include "nixo-notice/notice.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../outward/hook_files.h"
#include "recording_auth_log.h"
#include "temp_desk.h"

namespace nixo::testing {
namespace {

struct Result {
  int status;
  std::string out, err;
};

class NoticeTest : public ::testing::Test {
 protected:
  // Events pile up in the fixture's log from run to run, so a test that counts them clears the log
  // first. The codeset is passed in, which lets one process try Latin-1 without changing its
  // locale.
  Result Run(std::vector<std::string> args, const char* codeset = "UTF-8") {
    std::ostringstream out, err;
    const int status = RunNotice(args, temp.Environment(), codeset, &log, out, err);
    return {status, out.str(), err.str()};
  }
  // The field comes back at its full width, trailing blanks included, hence the comparisons with
  // Padded.
  std::string Where() const { return temp.Header().NoticeWhere(); }
  std::string Return() const { return temp.Header().NoticeReturn(); }

  TempDesk temp;
  RecordingAuthLog log;
};

// Width counts bytes, so accented text must already be in code page 437: "Caf\x82" is 4 bytes and
// gets 26 blanks to reach 30, while the UTF-8 spelling would be 5 bytes. A text longer than width
// would be cut.
std::string Padded(std::string text, std::size_t width) {
  text.resize(width, ' ');
  return text;
}

TEST_F(NoticeTest, SetsTheNoticeAsTheEditorDoesAndLogsWhoDidIt) {
  const std::string uid = std::to_string(::getuid());
  const struct {
    std::vector<std::string> args;
    std::string where, returnText;
    // -1 stands for signed out and 0 for signed in, as the header's word holds them.
    int signedOut;
    std::string logged;
  } cases[] = {
      {{"--is-at", "At lunch", "--return", "2 pm"}, "At lunch", "2 pm", -1, "notice set"},
      {{"--return", "3 pm"}, "", "3 pm", -1, "notice set"},
      {{"--is-at=Room 4", temp.dir()}, "Room 4", "", -1, "notice set"},
      {{"--is-at", std::string(30, 'x')}, std::string(30, 'x'), "", -1, "notice set"},
      {{"--clear"}, "", "", 0, "notice cleared"},
      // Both texts blank: signed in, as the editor leaves a blank notice.
      {{"--is-at", ""}, "", "", 0, "notice cleared"},
  };
  // The cases share one desk and their order matters: the second gives only --return and expects
  // the "At lunch" of the first to be gone, so a text left out is blanked, not kept.
  for (const auto& c : cases) {
    log.events.clear();
    const Result r = Run(c.args);
    EXPECT_EQ(r.status, 0) << c.args[0] << ": " << r.err;
    EXPECT_EQ(Where(), Padded(c.where, 30)) << c.args[0];
    EXPECT_EQ(Return(), Padded(c.returnText, 25)) << c.args[0];
    EXPECT_EQ(temp.Header().SignedOutWord(), c.signedOut) << c.args[0];
    // Stops the test here if nothing was logged, since the next line indexes the first entry.
    ASSERT_EQ(log.Texts().size(), 1u);
    EXPECT_EQ(log.Texts()[0], c.logged + " by uid " + uid + " on the desk " + temp.dir());
  }
}

TEST_F(NoticeTest, AConvertedTextTakesCodePage437AndALatin1LocaleToo) {
  EXPECT_EQ(Run({"--is-at", "Café ½"}).status, 0);
  // In UTF-8 é and ½ take two bytes each; in the header each is one, 0x82 and 0xAB. The Latin-1
  // bytes 0xE9 and 0xBD below must end as the same two.
  EXPECT_EQ(Where(), Padded("Caf\x82 \xab", 30));
  EXPECT_EQ(Run({"--is-at", "Caf\xe9", "--return", "\xbd"}, "ISO-8859-1").status, 0);
  EXPECT_EQ(Where(), Padded("Caf\x82", 30));
  EXPECT_EQ(Return(), Padded("\xab", 25));
}

TEST_F(NoticeTest, ARefusalChangesNothing) {
  // A notice is set first, so that a refusal which blanked the fields would show as a changed
  // file.
  ASSERT_EQ(Run({"--is-at", "At lunch"}).status, 0);
  log.events.clear();
  const auto before = temp.FileBytes();
  // A real folder with a newline and an escape sequence in its name: the desk is then refused for
  // its missing data file, and the message has to print that name.
  const std::string noFile = temp.dir() + "/n\nl\033[31m";
  ASSERT_EQ(::mkdir(noFile.c_str(), 0700), 0);
  const struct {
    std::vector<std::string> args;
    const char* codeset;
    // 1 is for a text or desk that is refused, 2 for a command line that makes no sense.
    int status;
    std::string err;
  } cases[] = {
      {{"--is-at", std::string(31, 'x')}, "UTF-8", 1, "the --is-at text is 31 characters long; at most 30 fit"},
      {{"--return", std::string(26, 'x')}, "UTF-8", 1, "the --return text is 26 characters long; at most 25 fit"},
      {{"--is-at", "日本"}, "UTF-8", 1, "holds \"日\" (U+65E5), which the notice cannot show"},
      {{"--is-at", "a\033[2Jb"}, "UTF-8", 1, "holds a control character (U+001B)"},
      {{"--is-at", "\xff\xfe"}, "UTF-8", 1, "the --is-at text is not valid UTF-8"},
      {{"--is-at", "x", "/nowhere/desk"}, "UTF-8", 1, "nothing changed"},
      {{"--is-at", "x", noFile}, "UTF-8", 1,
       temp.dir() + "/n\\nl\\033[31m\\NIXO.DB not found; nothing changed"},
      {{"--bogus\033[31m"}, "UTF-8", 2, "unknown option --bogus\\033[31m"},
      {{"--clear", "--is-at", "x"}, "UTF-8", 2, "--clear takes no text"},
      {{}, "UTF-8", 2, "say --is-at, --return or --clear"},
      {{"--is-at"}, "UTF-8", 2, "--is-at needs a text"},
      {{"--bogus"}, "UTF-8", 2, "unknown option --bogus"},
      {{"--clear", "a", "b"}, "UTF-8", 2, "more than one desk given"},
  };
  for (const auto& c : cases) {
    const Result r = Run(c.args, c.codeset);
    EXPECT_EQ(r.status, c.status) << c.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    // Texts, options and folder names come back in the messages, so no raw escape byte may get
    // through to the terminal.
    EXPECT_EQ(r.err.find('\033'), std::string::npos) << c.err;
    EXPECT_EQ(temp.FileBytes(), before) << c.err;
  }
  EXPECT_TRUE(log.events.empty());
}

TEST_F(NoticeTest, TheOwnersProgramHearsOfTheNotice) {
  const std::string told = temp.dir() + "/told";
  // The JSON is written before the final rename, so once the file "told" exists both outputs are
  // complete. Writing straight to "told" would let the test read half a list.
  testing::WriteProgram(temp.dir() + "/on-message",
                        "env | grep '^NIXO_' | sort > " + told + ".part; cat > " + told +
                            ".json; mv " + told + ".part " + told);
  ASSERT_EQ(Run({"--is-at", "Café", "--return", "3 pm"}).status, 0);
  ASSERT_TRUE(testing::WaitForText(told));
  const std::string env = testing::ReadText(told);
  for (const std::string& line : std::vector<std::string>{"NIXO_EVENT=notice", "NIXO_IS_AT=Café", "NIXO_RETURN=3 pm",
                                 "NIXO_SIGNED_OUT=yes", "NIXO_UID=" + std::to_string(::getuid()),
                                 "NIXO_FROM=", "NIXO_NEW=0"}) {
    // The newline pins the end of the value: "NIXO_FROM=" matches only when empty, and
    // "NIXO_NEW=0" cannot match a longer number.
    EXPECT_NE(env.find(line + "\n"), std::string::npos) << line << " in " << env;
  }
  const std::string json = testing::ReadText(told + ".json");
  EXPECT_NE(json.find("\"event\":\"notice\""), std::string::npos) << json;
  EXPECT_NE(json.find(",\"is_at\":\"Café\",\"return\":\"3 pm\",\"signed_out\":\"yes\""),
            std::string::npos)
      << json;
}

// A removal's steps done by hand around a nixo-notice: record 1 of the old
// file locked, the notice let start until it waits for that lock with the
// old file open, the shorter file put in place, and only then the lock let go.
class HandRemoval {
 public:
  // Check locked() afterwards: a failed open or a lock held elsewhere leaves it false and throws
  // nothing.
  explicit HandRemoval(const TempDesk& desk)
      : desk_(desk), fd_(::open(desk.DataFilePath().c_str(), O_RDWR | O_CLOEXEC)) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_len = kRecordSize;
    // The lock belongs to this open file, not to the process. The notice runs in a thread of the
    // same process, where an ordinary record lock taken here would not hold it up. The zeroed
    // fields start the range at byte 0, and l_pid must be 0 for this call.
    locked_ = fd_ >= 0 && ::fcntl(fd_, F_OFD_SETLK, &lock) == 0;
  }
  ~HandRemoval() { LetGo(); }
  HandRemoval(const HandRemoval&) = delete;
  HandRemoval& operator=(const HandRemoval&) = delete;

  bool locked() const { return locked_; }

  // True once another open file waits for the lock (the kernel's list of
  // locks shows it with "->"); false after ten seconds without one.
  bool WaitForAWaiter() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return false;
    // The list prints a file as major:minor:inode and a blank, so the colon and the blank keep
    // inode 123 from matching 1234 or 9123.
    const std::string inode = ":" + std::to_string(st.st_ino) + " ";
    for (int i = 0; i < 1000; ++i) {
      // Opened anew on each pass to get a fresh list; 1000 passes of 10 ms make the ten seconds.
      std::ifstream locks("/proc/locks");
      for (std::string line; std::getline(locks, line);) {
        if (line.find("->") != std::string::npos && line.find(inode) != std::string::npos) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // The file without its records marked "D", renamed into place.
  void PutShorterFileInPlace() const {
    const std::vector<std::uint8_t> old = desk_.FileBytes();
    std::vector<std::uint8_t> kept;
    // Starts past the header record; a message's status is the last byte of its record.
    for (std::size_t at = kRecordSize; at < old.size(); at += kRecordSize) {
      if (old[at + kRecordSize - 1] != kStatusDeleted) kept.insert(kept.end(), old.begin() + at, old.begin() + at + kRecordSize);
    }
    HeaderRecord header = desk_.Header();
    // LastRecord counts the header too, so three kept messages give 4. This must come before the
    // header is put in front, or kept.size() would count it twice.
    header.SetLastRecord(static_cast<std::int16_t>(1 + kept.size() / kRecordSize));
    kept.insert(kept.begin(), header.bytes.begin(), header.bytes.end());
    const std::string copy = desk_.DataFilePath() + ".NEW";
    // The unnamed stream is closed at the end of this statement, so the bytes are written out
    // before the rename.
    std::ofstream(copy, std::ios::binary).write(reinterpret_cast<const char*>(kept.data()),
                                                static_cast<std::streamsize>(kept.size()));
    ::chmod(copy.c_str(), 0600);
    // The old file lives on, still locked, under the descriptors that have it open; only the name
    // now leads to the new one.
    ASSERT_EQ(::rename(copy.c_str(), desk_.DataFilePath().c_str()), 0);
  }

  // Closing the descriptor drops the lock. The -1 keeps the destructor from closing a number that
  // may be in use again.
  void LetGo() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  const TempDesk& desk_;
  int fd_;
  bool locked_ = false;
};

TEST_F(NoticeTest, ANoticeBesideARemovalCountsInTheFileItWrote) {
  // Six deleted messages and three new ones; with the header that makes LastRecord 10.
  for (char status : std::string("DNDDNDDND")) temp.AppendMessage({"x"}, status);
  ASSERT_EQ(temp.Header().LastRecord(), 10);
  const std::string told = temp.dir() + "/told";
  testing::WriteProgram(temp.dir() + "/on-message", "env | grep '^NIXO_' > " + told + ".part; mv " +
                                                        told + ".part " + told);

  HandRemoval removal(temp);
  ASSERT_TRUE(removal.locked());
  Result r{};
  std::thread notice([&] { r = Run({"--is-at", "Lunch"}); });
  // No ASSERT may come between starting the thread and joining it: returning early would destroy a
  // running thread and end the whole program. The outcome is kept and asserted after the join.
  const bool waited = removal.WaitForAWaiter();
  if (waited) removal.PutShorterFileInPlace();
  // Must come before the join even when nothing waited, or a notice blocked on the lock would
  // never finish.
  removal.LetGo();
  notice.join();
  ASSERT_TRUE(waited) << "the notice never waited for record 1";

  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Where(), Padded("Lunch", 30));
  // The header and the three kept messages. A notice written through the old header would have put
  // 10 back.
  EXPECT_EQ(temp.Header().LastRecord(), 4);
  EXPECT_EQ(temp.FileBytes().size(), 4u * kRecordSize);
  EXPECT_EQ(log.Texts().size(), 1u);
  ASSERT_TRUE(testing::WaitForText(told));
  const std::string env = testing::ReadText(told);
  EXPECT_NE(env.find("NIXO_EVENT=notice\n"), std::string::npos) << env;
  EXPECT_NE(env.find("NIXO_NEW=3\n"), std::string::npos) << env;
}

// The notice is set all the same; the reason goes to standard error and
// the auth log, since on-message.log cannot hold it.
TEST_F(NoticeTest, AProgramLogThatCannotBeUsedIsToldOnStderrAndInTheAuthLog) {
  testing::WriteProgram(temp.dir() + "/on-message", "true");
  // A FIFO takes the log's name, so the path exists but cannot serve as a log.
  ASSERT_EQ(::mkfifo((temp.dir() + "/on-message.log").c_str(), 0600), 0);
  const Result r = Run({"--is-at", "Lunch"});
  EXPECT_EQ(r.status, 0);
  const std::string why =
      "on-message not run: on-message.log cannot be used: it is not a regular file";
  EXPECT_EQ(r.err, "nixo-notice: " + why + "\n");
  // The order counts: the notice is logged as set before the trouble with the program is.
  EXPECT_EQ(log.Texts(),
            (std::vector<std::string>{
                "notice set by uid " + std::to_string(::getuid()) + " on the desk " + temp.dir(),
                why + " on the desk " + temp.dir()}));
  EXPECT_EQ(Where(), Padded("Lunch", 30));
}

// Another process of the owner's holds the log's lock for ever: nixo-notice
// ends all the same, for a program refused and for one that runs.
TEST_F(NoticeTest, EndsWhileAnotherProcessHoldsTheProgramLogsLock) {
  const testing::ByteHolder holder(temp.dir() + "/on-message.log", 0);
  ASSERT_TRUE(holder.held());
  // 0777 lets others write to the program, which gets it refused; 0700 lets it run.
  for (const mode_t mode : {0777, 0700}) {
    testing::WriteProgram(temp.dir() + "/on-message", "true", mode);
    EXPECT_TRUE(testing::EndsWithin(2, [&] { Run({"--is-at", "Lunch"}); })) << mode;
  }
}

TEST_F(NoticeTest, HelpAndVersion) {
  EXPECT_EQ(Run({"--version"}).out, "nixo-notice 1.0\n");
  const Result help = Run({"--help"});
  EXPECT_EQ(help.status, 0);
  // Searching backwards from position 0 can only match at the start, so this tests the first line
  // and leaves the rest of the help free to change.
  EXPECT_EQ(help.out.rfind("usage: nixo-notice --is-at TEXT [--return TEXT] [DIR]\n", 0), 0u);
}

}  // namespace
}  // namespace nixo::testing
