// NIXO from start-up to its exit, run on a temporary desk through the
// scripted host; each test ends the script where it wants to look at the
// screen or the data file.
#include "nixo/nixo.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "access/password_hash.h"
#include "platform/cp437.h"
#include "store/instance_lock.h"
#include "temp_desk.h"
#include "watched_host.h"

namespace nixo {
namespace {

using testing::DeskOptions;
using testing::ShowsPicture;
using testing::TextAt;

const std::string kNotice = "  Not a valid Selection  ";
const std::string kLockoutRow = "         Option not available.       ";
constexpr std::uint8_t kReverseAttr = 0x70;
constexpr std::uint8_t kLabelAttr = 0x9F;  // bright white on blue, blinking

struct Outcome {
  bool returned = false;  // false: the script ended with NIXO still running
  int status = -1;
  NixoEnd end = NixoEnd::kExit;
};

// A desk with marked pictures, and NIXO to run on it.
struct NixoRun {
  explicit NixoRun(DeskOptions options = {}) : temp(options), host(screen) {
    testing::MarkPictures(temp);
  }

  void EditHeader(const std::function<void(HeaderRecord&)>& edit) {
    HeaderRecord h = temp.Header();
    edit(h);
    temp.WriteHeader(h);
  }
  // Passwords "SECRET" (primary) and "ALT" (alternate).
  void SetPasswords() {
    EditHeader([](HeaderRecord& h) {
      h.SetPrimaryPassword(HashPassword("SECRET"));
      h.SetAlternatePassword(HashPassword("ALT"));
    });
  }
  // A lockout that began when the script's clock starts.
  void LockOut() {
    const DateSerial now = host.CurrentDateSerial();
    EditHeader([now](HeaderRecord& h) {
      h.SetAccessFailed(-1);
      h.SetAccessTime(now);
    });
  }
  void SignOut(const std::string& where, const std::string& back) {
    EditHeader([&](HeaderRecord& h) {
      h.SetSignedOut(-1);
      h.SetNoticeWhere(where);
      h.SetNoticeReturn(back);
    });
  }

  Outcome Run() { return Run(temp.Environment()); }
  Outcome Run(const std::vector<std::string>& environ) {
    Outcome o;
    try {
      o.status = RunNixo(host, screen, environ, o.end);
      o.returned = true;
    } catch (const ScriptEnded&) {
    }
    return o;
  }

  testing::TempDesk temp;
  TextScreen screen;
  testing::WatchedHost host;
};

// --- finding the data directory ---------------------------------------------------

struct EnvironCase {
  std::vector<std::string> environ;
  std::string dataDir;
};

class FindDataDirTest : public ::testing::TestWithParam<EnvironCase> {};

TEST_P(FindDataDirTest, FirstEntryNamedNixoInAnyCase) {
  EXPECT_EQ(FindDataDir(GetParam().environ), GetParam().dataDir);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, FindDataDirTest,
    ::testing::Values(EnvironCase{{"PATH=/bin", "NIXO=/Desk/Dir"}, "/Desk/Dir"},
                      EnvironCase{{"nixo=/Desk/Dir"}, "/Desk/Dir"},
                      EnvironCase{{"NixO=MiXeD"}, "MiXeD"},
                      EnvironCase{{"NIXO=/first", "NIXO=/second"}, "/first"},
                      EnvironCase{{"NIXOS=/not", "NIX=/not", "NIXO"}, ""},
                      EnvironCase{{"NIXO="}, ""},
                      EnvironCase{{}, ""}));

// --- start-up ----------------------------------------------------------------------

struct StartupCase {
  const char* name;
  std::function<std::vector<std::string>(const std::string& dir)> environ;
  // Rows and what they show from column 1; every other row is blank.
  std::function<std::vector<std::pair<int, std::string>>(const std::string& dir)> rows;
};

class StartupFailureTest : public ::testing::TestWithParam<StartupCase> {};

TEST_P(StartupFailureTest, PlainMessageOnAClearedScreen) {
  const StartupCase& c = GetParam();
  NixoRun r;
  const std::vector<std::uint8_t> before = r.temp.FileBytes();
  r.screen.Fill(0x1F);  // whatever the terminal showed
  const Outcome o = r.Run(c.environ(r.temp.dir()));
  ASSERT_TRUE(o.returned);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.end, NixoEnd::kStartupFailure);

  const auto rows = c.rows(r.temp.dir());
  for (int row = 1; row <= kRows; ++row) {
    std::string want(80, ' ');
    for (const auto& [at, text] : rows) {
      if (at == row) want = (text + want).substr(0, 80);
    }
    EXPECT_EQ(r.screen.RowText(row), want) << "row " << row;
    for (int col = 1; col <= kColumns; ++col) ASSERT_EQ(r.screen.Attribute(row, col), 0x07);
  }
  EXPECT_EQ(r.temp.FileBytes(), before);
}

const std::string kNotSet = "The environmental variable NIXO has not been set - terminating.";

INSTANTIATE_TEST_SUITE_P(
    Failures, StartupFailureTest,
    ::testing::Values(
        StartupCase{"VariableMissing",
                    [](const std::string&) { return std::vector<std::string>{"HOME=/tmp"}; },
                    [](const std::string&) {
                      return std::vector<std::pair<int, std::string>>{
                          {1, std::string(9, ' ') + kNotSet}};
                    }},
        StartupCase{"VariableEmpty",
                    [](const std::string&) { return std::vector<std::string>{"NIXO="}; },
                    [](const std::string&) {
                      return std::vector<std::pair<int, std::string>>{
                          {1, std::string(9, ' ') + kNotSet}};
                    }},
        StartupCase{"NoDataFile",
                    [](const std::string& dir) {
                      return std::vector<std::string>{"NIXO=" + dir + "/Away"};
                    },
                    [](const std::string& dir) {
                      return std::vector<std::pair<int, std::string>>{
                          {10, std::string(25, ' ') + dir + "/Away\\NIXO.DB  not found"},
                          {12, std::string(28, ' ') + "Processing Terminated"}};
                    }},
        StartupCase{"NoDataFileUnderAnAccentedName",
                    [](const std::string& dir) {
                      return std::vector<std::string>{"NIXO=" + dir + "/Büro"};
                    },
                    [](const std::string& dir) {
                      return std::vector<std::pair<int, std::string>>{
                          {10, std::string(25, ' ') + dir + "/B\x81ro\\NIXO.DB  not found"},
                          {12, std::string(28, ' ') + "Processing Terminated"}};
                    }}),
    [](const ::testing::TestParamInfo<StartupCase>& info) { return std::string(info.param.name); });

TEST(StartupTest, LowerCaseVariableRunsTheDesk) {
  NixoRun r;
  r.host.SetIdleLimit(5);
  const Outcome o = r.Run({"PATH=/bin", "nixo=" + r.temp.dir()});
  EXPECT_FALSE(o.returned);
  EXPECT_TRUE(ShowsPicture(r.screen, 1));
  EXPECT_NE(r.screen.RowText(25).find(" Last Access: "), std::string::npos);
}

TEST(StartupTest, SecondNixoOnTheSameDeskIsRefused) {
  NixoRun r;
  const std::vector<std::uint8_t> before = r.temp.FileBytes();
  InstanceLock first(r.temp.DataDir());
  EXPECT_THROW(r.Run(), AlreadyRunning);
  EXPECT_EQ(r.temp.FileBytes(), before);
  EXPECT_EQ(r.screen.RowText(24), std::string(80, ' '));  // no picture was loaded
}

TEST(StartupTest, TitlePictureShowsForThreeSeconds) {
  for (const auto& [limit, picture] : {std::pair{2.9, 0}, std::pair{3.1, 1}}) {
    NixoRun r;
    r.host.SetIdleLimit(limit);
    EXPECT_FALSE(r.Run().returned);
    EXPECT_TRUE(ShowsPicture(r.screen, picture)) << "after " << limit << " s";
  }
}

TEST(StartupTest, KeyDuringTheTitleIsTheFirstChoice) {
  NixoRun r;
  r.host.Key("x", 0.5);
  r.host.SetIdleLimit(0.3);
  EXPECT_FALSE(r.Run().returned);
  EXPECT_EQ(TextAt(r.screen, 23, 32, 25), kNotice);
  EXPECT_EQ(TextAt(r.screen, 23, 25, 1), "X");
  EXPECT_DOUBLE_EQ(r.host.Elapsed(), 0.8);
}

// --- the choices ---------------------------------------------------------------------

struct ChoiceCase {
  std::string key;
  std::string echoed;
  int labelRow = 0;  // 0: the gate's notice covers the label
  int labelColumn = 0;
  std::string label;
};

class LowerCaseChoiceTest : public ::testing::TestWithParam<ChoiceCase> {};

// With a lockout in force the gate refuses without a password box, so the
// echo and the label stay on the screen during its notice.
TEST_P(LowerCaseChoiceTest, EchoedUpperCaseAndSentToTheGate) {
  const ChoiceCase& c = GetParam();
  NixoRun r;
  r.LockOut();
  r.host.Key(c.key, 3.1);
  r.host.SetIdleLimit(0.5);
  EXPECT_FALSE(r.Run().returned);
  EXPECT_EQ(TextAt(r.screen, 23, 25, 1), c.echoed);
  EXPECT_EQ(r.screen.Attribute(23, 25), kReverseAttr);
  EXPECT_EQ(TextAt(r.screen, 12, 21, 37), kLockoutRow);
  if (c.labelRow != 0) {
    EXPECT_EQ(TextAt(r.screen, c.labelRow, c.labelColumn, static_cast<int>(c.label.size())),
              c.label);
    EXPECT_EQ(r.screen.Attribute(c.labelRow, c.labelColumn), kLabelAttr);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, LowerCaseChoiceTest,
    ::testing::Values(ChoiceCase{"r", "R", 0, 0, ""}, ChoiceCase{"a", "A", 0, 0, ""},
                      ChoiceCase{"p", "P", 16, 33, " Change Primary Password   "},
                      ChoiceCase{"s", "S", 18, 33, " Set Sign-out Notice       "}));

TEST(ChoiceTest, LowerCaseTTakesAMessageWithoutAPassword) {
  NixoRun r;
  r.SetPasswords();
  r.host.Key("t", 3.1);
  EXPECT_FALSE(r.Run().returned);
  EXPECT_TRUE(ShowsPicture(r.screen, 4));
}

TEST(ChoiceTest, ReadingDependsOnThePasswordGiven) {
  // The data file has no messages: reading all of them says so, reviewing
  // the new ones has none to show.
  for (const auto& [password, box] :
       {std::pair<std::string, std::string>{"secret", "    Data Base Contains No Messages   "},
        std::pair<std::string, std::string>{"alt", "           No New Messages.          "}}) {
    NixoRun r;
    r.SetPasswords();
    r.host.Key("r", 3.1).Type(password).Enter();
    r.host.SetIdleLimit(1);
    EXPECT_FALSE(r.Run().returned);
    EXPECT_EQ(TextAt(r.screen, 12, 21, 37), box) << password;
  }
}

TEST(ChoiceTest, InvalidChoiceShowsTheNoticeThenThePromptAgain) {
  struct Look {
    double limit;  // where the script ends: during the pause, or after it
    int column;
    std::string text;
    std::uint8_t attr;  // of the cell at `column`
  };
  for (const Look& look :
       {Look{0.5, 25, "X      " + kNotice, kReverseAttr},
        Look{5, 24, " ■    ◄── Selection"_cp + std::string(20, ' '), 0xF0}}) {
    NixoRun r;
    r.host.Key("x", 5);
    r.host.SetIdleLimit(look.limit);
    EXPECT_FALSE(r.Run().returned);
    EXPECT_EQ(TextAt(r.screen, 23, look.column, static_cast<int>(look.text.size())), look.text);
    EXPECT_EQ(r.screen.Attribute(23, look.column), look.attr);
    EXPECT_EQ(r.screen.Attribute(23, 33), 0x0F);  // bold, the notice or the prompt
  }
}

// Keys that are no choice are echoed too: a control character as its glyph,
// a key without a character of its own as a blank.
TEST(ChoiceTest, EchoOfKeysWithoutAPrintableCharacter) {
  for (const auto& [key, shown] : {std::pair<Key, char>{"\x08", '\x08'},
                                   std::pair<Key, char>{"\x01", '\x01'},
                                   std::pair<Key, char>{std::string("\0H", 2), ' '}}) {
    NixoRun r;
    r.host.Key(key, 3.1);
    r.host.SetIdleLimit(0.5);
    EXPECT_FALSE(r.Run().returned);
    EXPECT_EQ(TextAt(r.screen, 23, 25, 1), std::string(1, shown));
    EXPECT_EQ(r.screen.Attribute(23, 25), kReverseAttr);
    EXPECT_EQ(TextAt(r.screen, 23, 26, 1), " ") << "one cell only";
    EXPECT_EQ(TextAt(r.screen, 23, 32, 25), kNotice);
  }
}

// Every wait has its own ten seconds from the moment the screen is ready: a
// key 9.9 s after the notice is a choice, one 10.1 s after it ends the banner.
TEST(ChoiceTest, NewTenSecondWaitAfterTheNotice) {
  for (const auto& [after, chosen] : {std::pair{9.9, true}, std::pair{10.1, false}}) {
    SCOPED_TRACE(after);
    NixoRun r;
    r.host.Key("x", 5).Key("x", 1 + after);
    r.host.SetIdleLimit(0.5);
    EXPECT_FALSE(r.Run().returned);
    EXPECT_TRUE(r.host.ScriptEmpty());
    EXPECT_EQ(TextAt(r.screen, 23, 32, 25) == kNotice, chosen);
    EXPECT_EQ(TextAt(r.screen, 23, 25, 1), chosen ? "X" : " ");
  }
}

TEST(ChoiceTest, KeyEndingTheBannerIsNoChoiceAndTheNextWaitHasNoBanner) {
  NixoRun r;
  // The banner starts 13 s in; "t" ends it, "x" comes 20 s later.
  r.host.Key("t", 13.5).Key("x", 20);
  r.host.SetIdleLimit(0.5);
  EXPECT_FALSE(r.Run().returned);
  EXPECT_TRUE(ShowsPicture(r.screen, 1));
  EXPECT_EQ(TextAt(r.screen, 23, 25, 1), "X");
  EXPECT_EQ(TextAt(r.screen, 23, 32, 25), kNotice);
}

// --- the main screen as the loop prepares it -------------------------------------

TEST(RedrawTest, CountsTheNewMessagesInTheFile) {
  NixoRun r;
  for (char status : {kStatusNew, kStatusRead, kStatusNew, kStatusDeleted}) {
    r.temp.AppendMessage({"Caller"}, status);
  }
  r.SignOut("Lunch", "");
  r.host.SetIdleLimit(5);
  EXPECT_FALSE(r.Run().returned);
  EXPECT_EQ(TextAt(r.screen, 5, 27, 28), "────►  2 New Messages  ◄────"_cp);
  EXPECT_EQ(TextAt(r.screen, 1, 36, 10), "Demo Owner");  // unscrambled, centred
}

// A refused "S" draws the main screen again as it was; a refused "R" counts
// the new messages afresh.
TEST(RedrawTest, RefusedChoicesAndTheCount) {
  for (const auto& [key, line] :
       {std::pair<std::string, std::string>{"s", "   ────►  1 New Message  ◄────"_cp},
        std::pair<std::string, std::string>{"r", "  ────►  2 New Messages  ◄────"_cp}}) {
    SCOPED_TRACE(key);
    NixoRun r;
    r.temp.AppendMessage({"One"}, kStatusNew);
    r.temp.AppendMessage({"Two"}, kStatusRead);
    r.LockOut();
    r.host.onKey = [&r](const Key&) {
      MessageRecord second = r.temp.Message(3);
      second.SetStatus(kStatusNew);
      r.temp.WriteRecord(3, second.bytes);
    };
    r.host.Key(key, 3.1);
    r.host.SetIdleLimit(5);
    EXPECT_FALSE(r.Run().returned);
    EXPECT_TRUE(ShowsPicture(r.screen, 1));
    EXPECT_EQ(TextAt(r.screen, 5, 25, static_cast<int>(line.size())), line);
  }
}

// --- the sign-out notice --------------------------------------------------------------

TEST(NoticeTest, LunchAndNothingSignsOut) {
  NixoRun r;
  r.host.Key("s", 3.1).Enter().Type("lunch").Enter().Enter();
  r.host.SetIdleLimit(5);
  EXPECT_FALSE(r.Run().returned);

  const HeaderRecord h = r.temp.Header();
  EXPECT_EQ(h.SignedOut(), -1);
  EXPECT_EQ(h.NoticeWhere(), "Lunch" + std::string(25, ' '));
  EXPECT_EQ(h.NoticeReturn(), std::string(25, ' '));
  EXPECT_TRUE(ShowsPicture(r.screen, 1));
  EXPECT_EQ(TextAt(r.screen, 3, 1, 16), "║  Is at ▒Lunch "_cp);
}

TEST(NoticeTest, TheEditorStartsEachFieldEmpty) {
  NixoRun r;
  r.SignOut("Lunch", "2 pm");
  r.host.Key("s", 3.1).Enter();  // the script ends in the first field
  EXPECT_FALSE(r.Run().returned);
  EXPECT_EQ(r.screen.RowText(3), "║  Is at ▒"_cp + std::string(30, ' ') + "▒   Return ▒2 pm"_cp +
                                     std::string(21, ' ') + "▒ ║"_cp);
  EXPECT_EQ(r.screen.cursor().row, 3);
  EXPECT_EQ(r.screen.cursor().column, 11);
}

TEST(NoticeTest, NothingInBothFieldsSignsIn) {
  NixoRun r;
  r.SignOut("Lunch", "2 pm");
  r.host.Key("s", 3.1).Enter().Enter().Enter();
  r.host.SetIdleLimit(5);
  EXPECT_FALSE(r.Run().returned);

  const HeaderRecord h = r.temp.Header();
  EXPECT_EQ(h.SignedOut(), 0);
  EXPECT_EQ(h.NoticeWhere(), std::string(30, ' '));
  EXPECT_EQ(h.NoticeReturn(), std::string(25, ' '));
  EXPECT_EQ(r.screen.RowText(3), std::string(80, ' '));  // no box
  EXPECT_EQ(TextAt(r.screen, 2, 43, 1), "E");
}

// --- leaving --------------------------------------------------------------------------

struct ExitCase {
  const char* name;
  bool signedOut;
  bool lockedOut;
  std::vector<std::string> keys;  // after the title
  bool ends;
};

class ExitTest : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ExitTest, EndsInThePromptColoursOrRedraws) {
  const ExitCase& c = GetParam();
  NixoRun r;
  r.SetPasswords();
  if (c.signedOut) r.SignOut("Lunch", "2 pm");
  if (c.lockedOut) r.LockOut();
  const std::vector<std::uint8_t> before = r.temp.FileBytes();
  // NIXO was started from a prompt in bright white on blue.
  r.screen.At(1, 1).attr = 0x1F;
  r.screen.cursor().row = 2;
  double after = 3.1;
  for (const std::string& k : c.keys) {
    r.host.Key(k, after);
    after = 0;
  }
  r.host.SetIdleLimit(5);

  const Outcome o = r.Run();
  EXPECT_EQ(o.returned, c.ends);
  EXPECT_EQ(r.temp.FileBytes(), before) << "leaving writes nothing, logs no failure";
  if (c.ends) {
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.end, NixoEnd::kExit);
    for (const Cell& cell : r.screen.cells()) ASSERT_EQ(cell, (Cell{' ', 0x1F}));
    EXPECT_TRUE(r.screen.cursor().visible);
  } else {
    EXPECT_TRUE(ShowsPicture(r.screen, 1));
    EXPECT_EQ(TextAt(r.screen, 3, 11, 5), "Lunch");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ways, ExitTest,
    ::testing::Values(ExitCase{"EnterSignedIn", false, false, {"\r"}, true},
                      ExitCase{"EscSignedIn", false, false, {"\x1b"}, true},
                      ExitCase{"AlternatePasswordSignedOut", true, false,
                               {"\r", "a", "l", "t", "\r"}, true},
                      ExitCase{"PrimaryPasswordDuringLockout", true, true,
                               {"\r", "s", "e", "c", "r", "e", "t", "\r"}, true},
                      ExitCase{"WrongPasswordRedraws", true, false, {"\r", "x", "\r"}, false},
                      ExitCase{"WrongPasswordDuringLockout", true, true, {"\x1b", "x", "\r"},
                               false}),
    [](const ::testing::TestParamInfo<ExitCase>& info) { return std::string(info.param.name); });

TEST(ExitTest, SignedOutHighlightsTheExitLabelAndAsksForAPassword) {
  NixoRun r;
  r.SetPasswords();
  r.SignOut("Lunch", "2 pm");
  r.host.Enter(3.1);
  EXPECT_FALSE(r.Run().returned);
  EXPECT_EQ(TextAt(r.screen, 20, 33, 27), " Exit to DOS               ");
  EXPECT_EQ(r.screen.Attribute(20, 33), kLabelAttr);
  EXPECT_EQ(TextAt(r.screen, 12, 21, 13), "   Password:▒"_cp);
}

}  // namespace
}  // namespace nixo
