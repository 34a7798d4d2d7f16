// Several NIXO sessions on one desk, through the scripted host: one session
// runs NIXO while others, opened by the same start-up on the same folder,
// act on the desk meanwhile; and a session that offers the visitor's side
// alone.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "password/password_hash.h"
#include "text/cp437.h"
#include "desk/desk.h"
#include "nixo/nixo.h"
#include "recording_auth_log.h"
#include "store/instance_lock.h"
#include "store/records.h"
#include "store/text_scrambler.h"
#include "temp_desk.h"
#include "title_pause.h"
#include "watched_host.h"

namespace nixo {
namespace {

using testing::kPastTheTitle;
using testing::ShowsPicture;
using testing::TempDesk;
using testing::TextAt;

const std::string kBeingRead = "The messages are being read at another terminal";
const std::string kNotOffered = "Not offered at this terminal";

// Whether any row of the screen shows `text`.
bool Shows(const TextScreen& screen, const std::string& text) {
  for (int row = 1; row <= 25; ++row) {
    if (screen.RowText(row).find(text) != std::string::npos) return true;
  }
  return false;
}

// One session on a shared desk: its own screen, host and auth log. Run()
// runs NIXO's whole loop; Open() opens a desk by NIXO's start-up for a test
// to act on while another session runs.
struct Session {
  explicit Session(const TempDesk& desk) : desk(desk), host(screen) {
    host.onPause = [this](double) { rowsAtPauses.push_back(screen.RowText(25)); };
  }

  bool Run(bool visitorOnly = false) {
    try {
      RunNixo(host, screen, {desk.Environment(), &authLog, nullptr, visitorOnly});
      return true;
    } catch (const ScriptEnded&) {
      return false;
    }
  }
  Desk& Open() {
    opened = OpenDesk(host, screen, {desk.Environment(), &authLog});
    return opened->desk;
  }
  bool PausedOn(const std::string& text) const {
    for (const std::string& row : rowsAtPauses) {
      if (row.find(text) != std::string::npos) return true;
    }
    return false;
  }

  const TempDesk& desk;
  TextScreen screen;
  testing::WatchedHost host;
  testing::RecordingAuthLog authLog;
  std::unique_ptr<OpenedDesk> opened;
  std::vector<std::string> rowsAtPauses;
};

MessageItems Items(const std::string& name) {
  MessageItems items;
  items[1] = name;
  items[4] = "Call back";
  return items;
}

void SetPasswords(TempDesk& desk) {
  HeaderRecord h = desk.Header();
  h.SetPrimaryPassword(HashPassword("SECRET"));
  h.SetAlternatePassword(HashPassword("ALT"));
  desk.WriteHeader(h);
}

TEST(SessionsTest, MessagesTakenAtOtherTerminalsShowOnTheMainScreenAtOnce) {
  TempDesk desk;
  testing::MarkPictures(desk);
  Session other(desk), watching(desk);
  Desk& elsewhere = other.Open();
  watching.host.At(kPastTheTitle + 1, [&] {
    EXPECT_TRUE(elsewhere.AcceptMessage(0, Items("Ann")).stored());
    EXPECT_TRUE(elsewhere.AcceptMessage(0, Items("Bob")).stored());
  });
  watching.host.SetIdleLimit(kPastTheTitle + 3);
  EXPECT_FALSE(watching.Run());
  EXPECT_TRUE(ShowsPicture(watching.screen, 1));
  EXPECT_EQ(TextAt(watching.screen, 5, 27, 28), "────►  2 New Messages  ◄────"_cp);
  // Each took its own record.
  EXPECT_EQ(desk.Header().LastRecord(), 3);
  EXPECT_EQ(TextScrambler::Unscramble(desk.Message(2).Item(1).substr(0, 3)), "Ann");
  EXPECT_EQ(TextScrambler::Unscramble(desk.Message(3).Item(1).substr(0, 3)), "Bob");
}

TEST(SessionsTest, FailuresAtThreeTerminalsLockEveryOne) {
  TempDesk desk;
  testing::MarkPictures(desk);
  SetPasswords(desk);
  Session a(desk), b(desk), c(desk);
  Desk& first = a.Open();
  Desk& second = b.Open();
  Desk& third = c.Open();
  EXPECT_FALSE(first.RecordFailure("Read Messages").lockout);
  EXPECT_FALSE(second.RecordFailure("Read Messages").lockout);
  EXPECT_TRUE(third.RecordFailure("Read Messages").lockout);
  EXPECT_TRUE(desk.Header().AccessFailed());

  // A session that saw none of them is locked out as well.
  Session fourth(desk);
  fourth.host.Key("r", kPastTheTitle);
  fourth.host.SetIdleLimit(2);
  EXPECT_FALSE(fourth.Run());
  EXPECT_FALSE(fourth.PausedOn("Password:"));
  EXPECT_NE(fourth.screen.RowText(25).find("Password Failure"), std::string::npos);
}

TEST(SessionsTest, OneSessionReadsAllMessagesAtATime) {
  TempDesk desk;
  testing::MarkPictures(desk);
  SetPasswords(desk);
  desk.AppendMessage({"Waiting"});
  Session reader(desk), second(desk);
  reader.Open();
  std::optional<ReadingClaim> reading;
  reading.emplace(reader.opened->desk.ClaimReading());
  ASSERT_TRUE(reading->held());

  second.host.Key("r", kPastTheTitle).Type("SECRET").Enter();
  second.host.SetIdleLimit(4);
  EXPECT_FALSE(second.Run());
  EXPECT_TRUE(second.PausedOn(kBeingRead));
  EXPECT_TRUE(ShowsPicture(second.screen, 1));  // back on the main screen
  EXPECT_EQ(desk.Message(2).Status(), kStatusNew);

  // The alternate password's review reads only, beside the reading.
  Session reviewer(desk);
  reviewer.host.Key("r", kPastTheTitle).Type("ALT").Enter();
  reviewer.host.SetIdleLimit(2);
  EXPECT_FALSE(reviewer.Run());
  EXPECT_FALSE(reviewer.PausedOn(kBeingRead));
  EXPECT_TRUE(ShowsPicture(reviewer.screen, 2));  // reviewing new messages

  // Once the claim goes, the next one reads.
  reading.reset();
  Session next(desk);
  next.host.Key("r", kPastTheTitle).Type("SECRET").Enter();
  next.host.SetIdleLimit(2);
  EXPECT_FALSE(next.Run());
  EXPECT_TRUE(ShowsPicture(next.screen, 3));  // reading all messages
}

// The reading's removal takes the file as it is: a message taken at another
// terminal meanwhile stays, and shows at the next reading.
TEST(SessionsTest, MessagesTakenDuringAReadingAreKeptByItsRemoval) {
  TempDesk desk;
  testing::MarkPictures(desk);
  desk.AppendMessage({"Old"});
  desk.AppendMessage({"Older"});
  Session visitor(desk), owner(desk);
  Desk& elsewhere = visitor.Open();
  Desk& reading = owner.Open();
  reading.ReopenFile();
  ASSERT_TRUE(reading.ReadMessage(2).read());
  ASSERT_TRUE(reading.MarkMessage(2, kStatusDeleted).stored());
  EXPECT_TRUE(elsewhere.AcceptMessage(0, Items("New")).stored());
  ASSERT_TRUE(reading.FinishReading().stored());

  EXPECT_EQ(desk.Header().LastRecord(), 3);
  EXPECT_EQ(desk.FileBytes().size(), 3u * kRecordSize);
  EXPECT_EQ(TextScrambler::Unscramble(desk.Message(2).Item(1).substr(0, 5)), "Older");
  EXPECT_EQ(TextScrambler::Unscramble(desk.Message(3).Item(1).substr(0, 3)), "New");
  EXPECT_EQ(desk.Message(3).Status(), kStatusNew);
  // And the other session goes on adding to the file now in place.
  EXPECT_TRUE(elsewhere.AcceptMessage(0, Items("Later")).stored());
  EXPECT_EQ(desk.Header().LastRecord(), 4);
  // Its count (which the owner's program hears) is the file's, not one more
  // than it last saw.
  EXPECT_EQ(elsewhere.newMessageCount(), 3);
}

TEST(SessionsTest, APasswordChangedElsewhereIsInForceInAnOpenBox) {
  TempDesk desk;
  testing::MarkPictures(desk);
  SetPasswords(desk);
  desk.AppendMessage({"Waiting"});
  Session changer(desk), owner(desk);
  Desk& elsewhere = changer.Open();
  // The box is open when the change is made; Enter checks the new one.
  owner.host.Key("r", kPastTheTitle).Type("NEWPW").Enter(2);
  owner.host.At(kPastTheTitle + 1, [&] {
    EXPECT_TRUE(elsewhere.ChangePassword(PasswordTarget::kPrimary, HashPassword("NEWPW")).stored());
  });
  owner.host.SetIdleLimit(2);
  EXPECT_FALSE(owner.Run());
  EXPECT_TRUE(ShowsPicture(owner.screen, 3));  // reading all messages
  EXPECT_FALSE(desk.Header().AccessFailed());
  EXPECT_EQ(desk.Header().LastFailureTime(), 0);
}

// --- a session of the visitor's side alone ----------------------------------------

TEST(VisitorOnlyTest, TheOwnersChoicesAreNotOfferedAndNeedNoPassword) {
  for (const char* key : {"r", "a", "p", "s", "R"}) {
    SCOPED_TRACE(key);
    TempDesk desk;
    testing::MarkPictures(desk);
    SetPasswords(desk);
    Session visitor(desk);
    visitor.host.Key(key, kPastTheTitle);
    visitor.host.SetIdleLimit(4);
    EXPECT_FALSE(visitor.Run(/*visitorOnly=*/true));
    EXPECT_TRUE(visitor.PausedOn(kNotOffered));
    EXPECT_FALSE(visitor.PausedOn("Password:"));
    EXPECT_TRUE(ShowsPicture(visitor.screen, 1));
  }
}

TEST(VisitorOnlyTest, TakesMessagesAndLeavesAtOnceEvenWhileSignedOut) {
  for (const std::string exit : {"\r", "\x1b"}) {
    TempDesk desk;
    testing::MarkPictures(desk);
    SetPasswords(desk);
    HeaderRecord h = desk.Header();
    h.SetSignedOut(true);
    h.SetNoticeWhere("Lunch");
    desk.WriteHeader(h);
    Session visitor(desk);
    visitor.host.Key("t", kPastTheTitle).Type("Ann").Enter().Enter().Enter().Type("Hi").Enter()
        .Enter().Enter().Enter().Key("a").Enter().Bytes(exit, 1);
    EXPECT_TRUE(visitor.Run(/*visitorOnly=*/true));
    EXPECT_FALSE(visitor.PausedOn("Password:"));
    EXPECT_EQ(desk.Header().LastRecord(), 2);
    EXPECT_TRUE(visitor.authLog.events.empty());
  }
}

TEST(VisitorOnlyTest, AskedByTheEnvironmentToo) {
  TempDesk desk;
  testing::MarkPictures(desk);
  SetPasswords(desk);
  Session visitor(desk);
  std::vector<std::string> environment = desk.Environment();
  environment.push_back("NIXO_VISITOR_ONLY=1");
  visitor.host.Key("r", kPastTheTitle);
  visitor.host.SetIdleLimit(4);
  try {
    RunNixo(visitor.host, visitor.screen, {environment, &visitor.authLog});
  } catch (const ScriptEnded&) {
  }
  EXPECT_TRUE(visitor.PausedOn(kNotOffered));
}

// Whatever bytes arrive, a visitor-only session never opens a password box
// and never logs a password failure.
TEST(VisitorOnlyTest, NoBytesEverBringUpAPasswordBox) {
  std::mt19937 random(31);
  for (int run = 0; run < 20; ++run) {
    SCOPED_TRACE(run);
    TempDesk desk;
    testing::MarkPictures(desk);
    SetPasswords(desk);
    Session visitor(desk);
    bool boxSeen = false;
    visitor.host.onKey = [&](const Key&) { boxSeen = boxSeen || Shows(visitor.screen, "Password:"); };
    std::string bytes;
    for (int i = 0; i < 400; ++i) {
      const char byte = static_cast<char>(random() % 256);
      // The exit would end the run early: it is tested on its own.
      if (byte == '\r' || byte == '\x1b' || byte == '\n') continue;
      bytes += byte;
    }
    for (std::size_t at = 0; at < bytes.size(); at += 8) {
      visitor.host.Bytes(bytes.substr(at, 8), 0.3);
    }
    visitor.host.SetIdleLimit(2);
    visitor.Run(/*visitorOnly=*/true);
    EXPECT_FALSE(boxSeen || visitor.PausedOn("Password:"));
    EXPECT_TRUE(visitor.authLog.events.empty());
  }
}

}  // namespace
}  // namespace nixo
