// A paste in NIXO, through the scripted host: text for the field being
// edited, never keys that choose, answer a prompt or leave.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "nixo/nixo.h"
#include "temp_desk.h"
#include "watched_host.h"

namespace nixo {
namespace {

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
      {"main screen", [](testing::WatchedHost& h) { h.Paste("xR\rT\x1b", 3.1); }, 0, 1},
      {"message form's choice",
       [](testing::WatchedHost& h) {
         h.Key("t", 3.1).Type("Ann").Enter();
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
    EXPECT_THROW(RunNixo(host, screen, temp.Environment(), end), ScriptEnded);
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
  host.Key("s", 3.1).Enter();  // the fresh desk's empty password
  host.Paste("lunch\r\tat one\x1b").Enter().Enter();
  host.SetIdleLimit(5);
  NixoEnd end = NixoEnd::kExit;
  EXPECT_THROW(RunNixo(host, screen, temp.Environment(), end), ScriptEnded);
  const HeaderRecord h = temp.Header();
  EXPECT_EQ(h.SignedOut(), -1);
  EXPECT_EQ(h.NoticeWhere(), "Lunchat one" + std::string(19, ' '));
}

}  // namespace
}  // namespace nixo
