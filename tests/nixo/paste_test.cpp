// A paste in NIXO, through the scripted host: text for the field being
// edited, never keys that choose, answer a prompt or leave. And the bytes of
// keys as a terminal sends them, at their times: however they are cut or
// paced, they are the keys they were or nothing.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "password/password_hash.h"
#include "nixo/nixo.h"
#include "platform/key_decoder.h"
#include "temp_desk.h"
#include "title_pause.h"
#include "watched_host.h"

namespace nixo {
namespace {

using testing::kPastTheTitle;

struct PasteCase {
  const char* name;
  // The script: keys typed and pasted after the title's three seconds.
  std::function<void(testing::WatchedHost&)> script;
  int keysTaken;     // how many keys NIXO takes in all
  int picture;       // on the screen when the script ends
};

// A paste where no field is being edited is dropped whole: on the main
// screen (where "R" would open the gate and Enter would leave) and on the
// message form's choice prompt (where "A" would accept).
TEST(PasteTest, OnASingleKeyPromptIsIgnoredWhole) {
  const PasteCase kCases[] = {
      {"main screen", [](testing::WatchedHost& h) { h.Paste("xR\rT\x1b", kPastTheTitle); }, 0, 1},
      {"message form's choice",
       [](testing::WatchedHost& h) {
         h.Key("t", kPastTheTitle).Type("Ann").Enter();
         for (int item = 2; item <= 7; ++item) h.Enter();
         h.Paste("A\rA");
       },
       1 + 4 + 6, 4},
  };
  for (const PasteCase& c : kCases) {
    SCOPED_TRACE(c.name);
    testing::TempDesk temp;
    testing::MarkPictures(temp);
    TextScreen screen;
    testing::WatchedHost host(screen);
    int taken = 0;
    host.onKey = [&](const Key&) { ++taken; };
    c.script(host);
    host.SetIdleLimit(5);
    NixoEnd end = NixoEnd::kExit;
    EXPECT_THROW(RunNixo(host, screen, {temp.Environment()}, end), ScriptEnded);
    EXPECT_EQ(taken, c.keysTaken);
    EXPECT_TRUE(testing::ShowsPicture(screen, c.picture));
    EXPECT_EQ(temp.Header().LastRecord(), 1);  // no message accepted
    EXPECT_TRUE(host.ScriptEmpty());
  }
}

// In the sign-out notice's field a paste types its printable characters.
TEST(PasteTest, IntoTheNoticeFieldTypesItsCharacters) {
  testing::TempDesk temp;
  testing::MarkPictures(temp);
  TextScreen screen;
  testing::WatchedHost host(screen);
  host.Key("s", kPastTheTitle).Enter();  // the fresh desk's empty password
  host.Paste("lunch\r\tat one\x1b").Enter().Enter();
  host.SetIdleLimit(5);
  NixoEnd end = NixoEnd::kExit;
  EXPECT_THROW(RunNixo(host, screen, {temp.Environment()}, end), ScriptEnded);
  const HeaderRecord h = temp.Header();
  EXPECT_EQ(h.SignedOutWord(), -1);
  EXPECT_EQ(h.NoticeWhere(), "Lunchat one" + std::string(19, ' '));
}

struct BytesCase {
  const char* name;
  // The script after the title's three seconds.
  std::function<void(testing::WatchedHost&)> script;
  std::vector<Key> taken;  // every key NIXO takes
  int picture;             // on the screen when the script ends; 0: NIXO has ended
  bool bracketedPaste = true;
};

// Opens the reading of all messages with the primary password.
void Read(testing::WatchedHost& h) { h.Key("r", kPastTheTitle).Type("SECRET").Enter(); }
const std::vector<Key> kReading = TypedKeys("rSECRET\r");
std::vector<Key> Reading(std::vector<Key> then) {
  then.insert(then.begin(), kReading.begin(), kReading.end());
  return then;
}

// A typed paste mark does not hold the keyboard; a sequence cut in two is
// still its key, never its letters; the burst after a paste's end mark is
// pasted too. On the main screen and on the reading of all messages, where
// a letter would delete or quit.
TEST(TerminalBytesTest, AreTheirKeysOrNothingWhateverTheirPace) {
  const std::vector<BytesCase> kCases = {
      {"a typed begin mark without bracketed paste, then T",
       [](testing::WatchedHost& h) {
         h.Bytes("\x1b[", kPastTheTitle).Bytes("2", 0.06).Bytes("0", 0.06).Bytes("0", 0.06);
         h.Bytes("~", 0.06);
         h.Bytes("T", 0.06);
       },
       TypedKeys("T"), 4, false},
      {"a typed begin mark with bracketed paste ends by itself, then T",
       [](testing::WatchedHost& h) {
         h.Bytes("\x1b[", kPastTheTitle).Bytes("2", 0.06).Bytes("0", 0.06).Bytes("0", 0.06);
         h.Bytes("~", 0.06);
         h.Bytes("T", 1);
       },
       TypedKeys("T"), 4},
      {"T while that paste is under way",
       [](testing::WatchedHost& h) { h.Bytes("\x1b[200~", kPastTheTitle).Bytes("T", 0.3); }, {}, 1},
      {"ESC [ with nothing after it for a second is dropped; T after it counts",
       [](testing::WatchedHost& h) { h.Bytes("\x1b[", kPastTheTitle).Bytes("T", 1.1); },
       TypedKeys("T"), 4},
      {"Esc alone", [](testing::WatchedHost& h) { h.Bytes("\x1b", kPastTheTitle).Key("x", 5); },
       {Key::kEsc}, 0},
      {"a split Up on the main screen",
       [](testing::WatchedHost& h) { h.Bytes("\x1b[", kPastTheTitle).Bytes("A", 0.15); },
       {Key::kUp}, 1},
      {"T in the burst of a paste",
       [](testing::WatchedHost& h) { h.Bytes("\x1b[200~text\x1b[201~T", kPastTheTitle); }, {}, 1},
      {"T 30 ms after a paste",
       [](testing::WatchedHost& h) {
         h.Bytes("\x1b[200~text\x1b[201~", kPastTheTitle).Bytes("T", 0.03);
       },
       {}, 1},
      {"T 100 ms after a paste",
       [](testing::WatchedHost& h) {
         h.Bytes("\x1b[200~text\x1b[201~", kPastTheTitle).Bytes("T", 0.1);
       },
       TypedKeys("T"), 4},
      {"a split Left and a split F2 on the reading screen",
       [](testing::WatchedHost& h) {
         Read(h);
         h.Bytes("\x1b[", 1).Bytes("D", 0.15).Bytes("\x1bO", 1).Bytes("Q", 0.15);
       },
       Reading({Key::kLeft, Key::Function(2)}), 3},
      {"D and Q themselves on the reading screen",
       [](testing::WatchedHost& h) {
         Read(h);
         h.Bytes("D", 1).Bytes("Q", 2);
       },
       Reading(TypedKeys("DQ")), 1},
  };
  for (const BytesCase& c : kCases) {
    SCOPED_TRACE(c.name);
    testing::TempDesk temp;
    testing::MarkPictures(temp);
    if (c.taken.size() >= kReading.size() && c.taken[0] == 'r') {
      HeaderRecord header = temp.Header();
      header.SetPrimaryPassword(HashPassword("SECRET"));
      temp.WriteHeader(header);
    }
    temp.AppendMessage({"Ann"});
    TextScreen screen;
    testing::WatchedHost host(screen);
    host.SetBracketedPaste(c.bracketedPaste);
    std::vector<Key> taken;
    host.onKey = [&](const Key& key) { taken.push_back(key); };
    c.script(host);
    host.SetIdleLimit(3);
    NixoEnd end = NixoEnd::kExit;
    bool ended = true;
    try {
      RunNixo(host, screen, {temp.Environment()}, end);
    } catch (const ScriptEnded&) {
      ended = false;
    }
    EXPECT_EQ(taken, c.taken);
    EXPECT_EQ(ended, c.picture == 0);
    if (c.picture != 0) {
      EXPECT_TRUE(testing::ShowsPicture(screen, c.picture));
    }
    const bool deleted = c.taken.size() > kReading.size() && c.taken[kReading.size()] == 'D';
    EXPECT_EQ(temp.Header().LastRecord(), deleted ? 1 : 2) << "the message is kept unless D";
  }
}

}  // namespace
}  // namespace nixo
