// NIXO from start-up to its exit, run on a temporary desk through the
// scripted host; each test ends the script where it wants to look at the
// screen or the data file.
#include "nixo/nixo.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "password/password_hash.h"
#include "text/cp437.h"
#include "messages/form_items.h"
#include "nixo/main_screen_places.h"
#include "as_user.h"
#include "cell_attributes.h"
#include "failing_steps.h"
#include "recording_auth_log.h"
#include "screen/screen_image.h"
#include "store/instance_lock.h"
#include "store/text_scrambler.h"
#include "fault_kind.h"
#include "temp_desk.h"
#include "title_pause.h"
#include "watched_host.h"

namespace nixo {
namespace {

using testing::DeskOptions;
using testing::kBoldAttr;
using testing::kPlainAttr;
using testing::kReverseAttr;
using testing::kPastTheTitle;
using testing::kTitleSeconds;
using testing::ShowsPicture;
using testing::TextAt;

const std::string kNotice = "  Not a valid Selection  ";
const std::string kLockoutRow = "         Option not available.       ";
constexpr std::uint8_t kLabelAttr = testing::kBlinkAttr | testing::kBrightWhiteOnBlueAttr;

struct Outcome {
  bool returned = false;  // false: the script ended with NIXO still running
  int status = -1;
  NixoEnd end = NixoEnd::kExit;
};

// The process's address space held to what it uses now plus a little, so
// that the password hash cannot get its 64 MiB; given back by Lift().
struct MemoryLimit {
  rlimit saved{};
  void Impose() {
    ::getrlimit(RLIMIT_AS, &saved);
    std::ifstream statm("/proc/self/statm");
    unsigned long pages = 0;
    statm >> pages;
    rlimit tight = saved;
    tight.rlim_cur = pages * static_cast<unsigned long>(::sysconf(_SC_PAGESIZE)) + (16ul << 20);
    ::setrlimit(RLIMIT_AS, &tight);
  }
  void Lift() { ::setrlimit(RLIMIT_AS, &saved); }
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
      h.SetAccessFailed(true);
      h.SetAccessTime(now);
    });
  }
  void SignOut(const std::string& where, const std::string& back) {
    EditHeader([&](HeaderRecord& h) {
      h.SetSignedOut(true);
      h.SetNoticeWhere(where);
      h.SetNoticeReturn(back);
    });
  }

  Outcome Run() { return Run(temp.Environment()); }
  Outcome Run(const std::vector<std::string>& environ) {
    Outcome o;
    try {
      o.status = RunNixo(host, screen, {environ, &authLog, &faults}, o.end);
      o.returned = true;
    } catch (const ScriptEnded&) {
    }
    return o;
  }

  testing::TempDesk temp;
  TextScreen screen;
  testing::WatchedHost host;
  testing::RecordingAuthLog authLog;
  // The step of the data file's work that fails, every time, and with which
  // errno (0: none fails), as a failing file system would make it.
  testing::FailingSteps faults;

  void FailStep(FileStep step, int error) {
    faults.Fail({{step, 1, std::numeric_limits<int>::max(), error}});
  }
  MemoryLimit memory;
  void Rename(const std::string& from, const std::string& to) {
    ASSERT_EQ(std::rename((temp.dir() + "/" + from).c_str(), (temp.dir() + "/" + to).c_str()), 0);
  }
};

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
    for (int col = 1; col <= kColumns; ++col) ASSERT_EQ(r.screen.Attribute(row, col), kPlainAttr);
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

// A desk folder NIXO may not enter is said to be so (a start-up failure,
// status 1), not taken for a desk without its data file.
TEST(StartupTest, AFolderThatCannotBeEnteredIsSaidToBeSo) {
  NixoRun r;
  const std::string dir = r.temp.dir();
  const testing::UnenterableFolder unenterable(dir);
  ASSERT_TRUE(unenterable.ok());
  const testing::ChildResult child =
      testing::RunInChildAs(testing::kNobody, testing::kNogroup, [&](std::ostream& out) {
        try {
          r.Run();
        } catch (const Fault& e) {
          out << e.what() << "|" << r.screen.RowText(10);
          return 1;
        }
        return 0;
      });
  EXPECT_EQ(child.status, 1);
  EXPECT_EQ(child.output,
            dir + ": cannot enter the desk folder: Permission denied|" + std::string(80, ' '));
}

TEST(StartupTest, SecondNixoOnTheSameDeskIsRefused) {
  NixoRun r;
  const std::vector<std::uint8_t> before = r.temp.FileBytes();
  InstanceLock first(r.temp.DataDir());
  EXPECT_EQ(testing::FaultKindOf([&] { r.Run(); }), FaultKind::kInUse);
  EXPECT_EQ(r.temp.FileBytes(), before);
  EXPECT_EQ(r.screen.RowText(24), std::string(80, ' '));  // no picture was loaded
}

TEST(StartupTest, EveryPictureOfTheDesksKindMustLoadBeforeTheTitle) {
  struct {
    const char* missing;
    bool refused;
  } const cases[] = {{"NIXO-C3.SCR", true}, {"NIXO-C4.SCR", true}, {"NIXO-M4.SCR", false}};
  for (const auto& c : cases) {
    NixoRun r;
    ASSERT_EQ(std::remove((r.temp.dir() + "/" + c.missing).c_str()), 0);
    r.host.SetIdleLimit(5);
    if (c.refused) {
      try {
        r.Run();
        ADD_FAILURE() << c.missing << " not refused";
      } catch (const Fault& e) {
        EXPECT_EQ(e.kind, FaultKind::kPicture) << c.missing;
        // The host path, for the shell that started NIXO.
        EXPECT_EQ(std::string(e.what()),
                  r.temp.dir() + "/" + c.missing + ": the picture file is missing");
      }
      EXPECT_EQ(r.screen.RowText(24), std::string(80, ' ')) << c.missing;  // no title
    } else {
      EXPECT_FALSE(r.Run().returned) << c.missing;
      EXPECT_TRUE(ShowsPicture(r.screen, 1)) << c.missing;
    }
  }
}

// The pictures are read at start-up and kept: one removed or spoilt while
// NIXO runs changes nothing on the screen, and no fault is shown.
TEST(StartupTest, PicturesChangedWhileNixoRunsShowAsTheyWereAtStart) {
  NixoRun r;
  r.host.SetIdleLimit(5);
  r.host.Type("T", 4).Enter(0.5);  // the form, then Enter on the empty name
  r.host.onKey = [&r](const Key& key) {
    if (key != 'T') return;
    std::remove((r.temp.dir() + "/NIXO-C4.SCR").c_str());
    std::ofstream(r.temp.dir() + "/NIXO-C1.SCR", std::ios::trunc) << "spoilt";
  };
  std::vector<std::string> rows25;
  r.host.onPause = [&r, &rows25](double) { rows25.push_back(r.screen.RowText(25)); };
  EXPECT_FALSE(r.Run().returned);
  EXPECT_TRUE(ShowsPicture(r.screen, 1));
  for (const std::string& row : rows25) EXPECT_EQ(row.find("SCR"), std::string::npos) << row;
}

TEST(StartupTest, TitlePictureShowsForThreeSeconds) {
  for (const auto& [limit, picture] :
       {std::pair{kTitleSeconds - 0.1, 0}, std::pair{kPastTheTitle, 1}}) {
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
  EXPECT_EQ(TextAt(r.screen, kMainScreenPlaces.invalidChoice), kNotice);
  EXPECT_EQ(TextAt(r.screen, kMainScreenPlaces.choiceEcho), "X");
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
  r.host.Key(c.key, kPastTheTitle);
  r.host.SetIdleLimit(0.5);
  EXPECT_FALSE(r.Run().returned);
  EXPECT_EQ(TextAt(r.screen, kMainScreenPlaces.choiceEcho), c.echoed);
  EXPECT_EQ(
      r.screen.Attribute(kMainScreenPlaces.choiceEcho.row, kMainScreenPlaces.choiceEcho.column),
      kReverseAttr);
  EXPECT_EQ(TextAt(r.screen, 12, 21, 37), kLockoutRow);
  if (c.labelRow != 0) {
    EXPECT_EQ(TextAt(r.screen, c.labelRow, c.labelColumn, static_cast<int>(c.label.size())),
              c.label);
    EXPECT_EQ(r.screen.Attribute(c.labelRow, c.labelColumn), kLabelAttr);
  }
}

INSTANTIATE_TEST_SUITE_P(Keys, LowerCaseChoiceTest,
                         ::testing::Values(ChoiceCase{"r", "R", 0, 0, ""},
                                           ChoiceCase{"a", "A", 0, 0, ""},
                                           ChoiceCase{"p", "P", kMainScreenPlaces.primaryLabel.row,
                                                      kMainScreenPlaces.primaryLabel.column,
                                                      " Change Primary Password   "},
                                           ChoiceCase{"s", "S", kMainScreenPlaces.noticeLabel.row,
                                                      kMainScreenPlaces.noticeLabel.column,
                                                      " Set Sign-out Notice       "}));

TEST(ChoiceTest, LowerCaseTTakesAMessageWithoutAPassword) {
  NixoRun r;
  r.SetPasswords();
  r.host.Key("t", kPastTheTitle);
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
    r.host.Key("r", kPastTheTitle).Type(password).Enter();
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
       {Look{0.5, kMainScreenPlaces.choiceEcho.column, "X      " + kNotice, kReverseAttr},
        Look{5, kMainScreenPlaces.selection.column, " ■    ◄── Selection"_cp + std::string(20, ' '),
             0xF0}}) {
    NixoRun r;
    r.host.Key("x", 5);
    r.host.SetIdleLimit(look.limit);
    EXPECT_FALSE(r.Run().returned);
    EXPECT_EQ(TextAt(r.screen, kMainScreenPlaces.selection.row, look.column,
                     static_cast<int>(look.text.size())),
              look.text);
    EXPECT_EQ(r.screen.Attribute(kMainScreenPlaces.selection.row, look.column), look.attr);
    EXPECT_EQ(r.screen.Attribute(23, 33), kBoldAttr);  // the notice or the prompt
  }
}

// The prompt row the notice wrote over is the picture's again, cell for cell,
// in either colour scheme.
TEST(ChoiceTest, ThePromptRowAfterTheNoticeIsThePicturesRow) {
  for (bool colour : {true, false}) {
    SCOPED_TRACE(colour ? "colour" : "monochrome");
    DeskOptions options;
    options.colour = colour;
    NixoRun r(options);
    // The built main screen in place of the marked one.
    const std::string name = PictureName(1, colour).substr(1);  // without the backslash
    const std::string built = std::string(NIXO_BUILD_PICTURE_DIR) + "/" + name;
    std::filesystem::copy_file(built, r.temp.dir() + "/" + name,
                               std::filesystem::copy_options::overwrite_existing);
    std::ifstream in(built, std::ios::binary);
    TextScreen picture;
    LoadScreenImage(picture, {std::istreambuf_iterator<char>(in), {}}, name);
    r.host.Key("x", 5);
    r.host.SetIdleLimit(5);
    EXPECT_FALSE(r.Run().returned);
    for (int column = 1; column <= kColumns; ++column) {
      EXPECT_EQ(r.screen.At(23, column), picture.At(23, column)) << "column " << column;
    }
  }
}

// Keys that are no choice are echoed too: a control character as its glyph,
// a key without a character of its own as a blank.
TEST(ChoiceTest, EchoOfKeysWithoutAPrintableCharacter) {
  for (const auto& [key, shown] : {std::pair<Key, char>{Key::kBackspace, '\x08'},
                                   std::pair<Key, char>{Key::Typed('\x01'), '\x01'},
                                   std::pair<Key, char>{Key::kUp, ' '}}) {
    NixoRun r;
    r.host.Key(key, kPastTheTitle);
    r.host.SetIdleLimit(0.5);
    EXPECT_FALSE(r.Run().returned);
    EXPECT_EQ(TextAt(r.screen, kMainScreenPlaces.choiceEcho), std::string(1, shown));
    EXPECT_EQ(
        r.screen.Attribute(kMainScreenPlaces.choiceEcho.row, kMainScreenPlaces.choiceEcho.column),
        kReverseAttr);
    EXPECT_EQ(TextAt(r.screen, 23, 26, 1), " ") << "one cell only";
    EXPECT_EQ(TextAt(r.screen, kMainScreenPlaces.invalidChoice), kNotice);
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
    EXPECT_EQ(TextAt(r.screen, kMainScreenPlaces.invalidChoice) == kNotice, chosen);
    EXPECT_EQ(TextAt(r.screen, kMainScreenPlaces.choiceEcho), chosen ? "X" : " ");
  }
}

TEST(ChoiceTest, KeyEndingTheBannerIsNoChoiceAndTheNextWaitHasNoBanner) {
  NixoRun r;
  // The banner starts 13 s in; "t" ends it, "x" comes 20 s later.
  r.host.Key("t", 13.5).Key("x", 20);
  r.host.SetIdleLimit(0.5);
  EXPECT_FALSE(r.Run().returned);
  EXPECT_TRUE(ShowsPicture(r.screen, 1));
  EXPECT_EQ(TextAt(r.screen, kMainScreenPlaces.choiceEcho), "X");
  EXPECT_EQ(TextAt(r.screen, kMainScreenPlaces.invalidChoice), kNotice);
}

// Ctrl-L repairs the screen and is nothing else: on the main screen no
// choice and no invalid key, in a field no character; the Ctrl-Ls of a
// flood ask for redraws and hold up none of the keys around them.
TEST(ChoiceTest, CtrlLIsNoChoiceNoInvalidKeyAndNoCharacter) {
  NixoRun quiet;
  quiet.host.SetIdleLimit(kPastTheTitle + 1);
  EXPECT_FALSE(quiet.Run().returned);

  NixoRun r;
  r.host.Key("\f", kPastTheTitle + 0.5);
  r.host.SetIdleLimit(0.5);
  EXPECT_FALSE(r.Run().returned);
  EXPECT_EQ(r.screen.cells(), quiet.screen.cells());
  EXPECT_EQ(r.host.Redraws(), 1);

  NixoRun form;
  form.host.Key("T", kPastTheTitle).Type("Jo\f\f\fhn", 0.5);
  form.host.SetIdleLimit(0.5);
  EXPECT_FALSE(form.Run().returned);
  EXPECT_EQ(TextAt(form.screen, kFormItems[1].row, kFormItems[1].column + 1, 5), "John ");
  EXPECT_EQ(form.host.Redraws(), 3);
  EXPECT_LT(form.host.Elapsed(), kPastTheTitle + 0.5 + 0.5 + 0.01);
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
  EXPECT_EQ(
      TextAt(r.screen, kMainScreenPlaces.newMessages.row, kMainScreenPlaces.newMessages.column, 28),
      "────►  2 New Messages  ◄────"_cp);
  EXPECT_EQ(TextAt(r.screen, 1, 36, 10), "Demo Owner");  // unscrambled, centred
}

// A refused "R" counts the new messages afresh; after a refused "S" the
// message made new elsewhere meanwhile shows too, as the desk watch hears of
// the file's change.
TEST(RedrawTest, RefusedChoicesAndTheCount) {
  for (const auto& [key, line] :
       {std::pair<std::string, std::string>{"s", "  ────►  2 New Messages  ◄────"_cp},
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
    r.host.Key(key, kPastTheTitle);
    r.host.SetIdleLimit(5);
    EXPECT_FALSE(r.Run().returned);
    EXPECT_TRUE(ShowsPicture(r.screen, 1));
    EXPECT_EQ(TextAt(r.screen, 5, 25, static_cast<int>(line.size())), line);
  }
}

// --- the sign-out notice --------------------------------------------------------------

TEST(NoticeTest, LunchAndNothingSignsOut) {
  NixoRun r;
  r.host.Key("s", kPastTheTitle).Enter().Type("lunch").Enter().Enter();
  r.host.SetIdleLimit(5);
  EXPECT_FALSE(r.Run().returned);

  const HeaderRecord h = r.temp.Header();
  EXPECT_EQ(h.SignedOutWord(), -1);
  EXPECT_EQ(h.NoticeWhere(), "Lunch" + std::string(25, ' '));
  EXPECT_EQ(h.NoticeReturn(), std::string(25, ' '));
  EXPECT_TRUE(ShowsPicture(r.screen, 1));
  EXPECT_EQ(TextAt(r.screen, 3, 1, 16), "║  Is at ▒Lunch "_cp);
}

TEST(NoticeTest, TheEditorStartsEachFieldEmpty) {
  NixoRun r;
  r.SignOut("Lunch", "2 pm");
  r.host.Key("s", kPastTheTitle).Enter();  // the script ends in the first field
  EXPECT_FALSE(r.Run().returned);
  EXPECT_EQ(r.screen.RowText(3), "║  Is at ▒"_cp + std::string(30, ' ') + "▒   Return ▒2 pm"_cp +
                                     std::string(21, ' ') + "▒ ║"_cp);
  EXPECT_EQ(r.screen.cursor().row, 3);
  EXPECT_EQ(r.screen.cursor().column, 11);
}

TEST(NoticeTest, NothingInBothFieldsSignsIn) {
  NixoRun r;
  r.SignOut("Lunch", "2 pm");
  r.host.Key("s", kPastTheTitle).Enter().Enter().Enter();
  r.host.SetIdleLimit(5);
  EXPECT_FALSE(r.Run().returned);

  const HeaderRecord h = r.temp.Header();
  EXPECT_EQ(h.SignedOutWord(), 0);
  EXPECT_EQ(h.NoticeWhere(), std::string(30, ' '));
  EXPECT_EQ(h.NoticeReturn(), std::string(25, ' '));
  EXPECT_EQ(r.screen.RowText(3), std::string(80, ' '));  // no box
  EXPECT_EQ(TextAt(r.screen, kMainScreenPlaces.frameLetter), "E");
}

// --- leaving --------------------------------------------------------------------------

struct ExitCase {
  const char* name;
  bool signedOut;
  bool lockedOut;
  std::vector<std::string> keys;  // after the title
  bool ends;
  bool failureLogged = false;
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
  double after = kPastTheTitle;
  for (const std::string& k : c.keys) {
    r.host.Key(k, after);
    after = 0;
  }
  r.host.SetIdleLimit(5);

  const Outcome o = r.Run();
  EXPECT_EQ(o.returned, c.ends);
  if (c.failureLogged) {
    EXPECT_NE(r.temp.Header().LastFailureTime(), 0) << "a wrong password at the exit is logged";
  } else {
    EXPECT_EQ(r.temp.FileBytes(), before) << "leaving writes nothing";
  }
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
                      // The lockout lets nobody out and asks for nothing: the
                      // letters that follow are menu choices, refused as well.
                      ExitCase{"PrimaryPasswordDuringLockout", true, true,
                               {"\r", "s", "e", "c", "r", "e", "t", "\r"}, false},
                      ExitCase{"WrongPasswordRedraws", true, false, {"\r", "x", "\r"}, false,
                               true},
                      ExitCase{"WrongPasswordDuringLockout", true, true, {"\x1b", "x", "\r"},
                               false}),
    [](const ::testing::TestParamInfo<ExitCase>& info) { return std::string(info.param.name); });

TEST(ExitTest, SignedOutHighlightsTheExitLabelAndAsksForAPassword) {
  NixoRun r;
  r.SetPasswords();
  r.SignOut("Lunch", "2 pm");
  r.host.Enter(kPastTheTitle);
  EXPECT_FALSE(r.Run().returned);
  EXPECT_EQ(
      TextAt(r.screen, kMainScreenPlaces.exitLabel.row, kMainScreenPlaces.exitLabel.column, 27),
      " Exit to DOS               ");
  EXPECT_EQ(r.screen.Attribute(kMainScreenPlaces.exitLabel.row, kMainScreenPlaces.exitLabel.column),
            kLabelAttr);
  EXPECT_EQ(TextAt(r.screen, 12, 21, 13), "   Password:▒"_cp);
}

// --- the exit prompt behind the gate ------------------------------------------------

TEST(ExitGateTest, WrongPasswordsAtTheExitAreCountedAndTheLockoutHoldsIt) {
  NixoRun r;
  r.SetPasswords();
  r.SignOut("Lunch", "2 pm");
  std::vector<std::string> notices;  // row 12 of the box at every pause
  r.host.onPause = [&](double) { notices.push_back(TextAt(r.screen, 12, 21, 37)); };
  r.host.Key("\r", kPastTheTitle).Type("one\r").Enter(5).Type("two\r").Enter(5).Type("six\r");
  // Locked: the exit asks for nothing, so even the right password is no way
  // out (its letters are menu choices, refused or invalid).
  r.host.Enter(5).Type("secret\r");
  r.host.SetIdleLimit(5);

  EXPECT_FALSE(r.Run().returned);
  const std::string invalid = "   Password:" + "▒"_cp + " Invalid Password!  ";
  ASSERT_GE(notices.size(), 6u);  // the title's pause first
  EXPECT_EQ(notices[1].substr(0, 33), invalid);
  EXPECT_EQ(notices[3].substr(0, 33), invalid);
  EXPECT_EQ(notices[4], std::string(1, ' ') + " Password Failure - Access Denied. " + " ");
  EXPECT_EQ(notices[5], kLockoutRow);
  const HeaderRecord h = r.temp.Header();
  EXPECT_EQ(h.AccessFailedWord(), -1);
  EXPECT_EQ(h.SignedOutWord(), -1);

  const std::string failure = "wrong password at \"Exit to DOS\" on the desk " + r.temp.dir();
  EXPECT_EQ(r.authLog.Texts(),
            (std::vector<std::string>{failure, failure, failure,
                                      "three wrong passwords within a minute: lockout of 4 "
                                      "minutes begins on the desk " +
                                          r.temp.dir()}));
  for (const std::string& text : r.authLog.Texts()) {
    for (const char* typed : {"ONE", "TWO", "SIX", "SECRET"}) {
      EXPECT_EQ(text.find(typed), std::string::npos) << text;
    }
  }
}

TEST(ExitGateTest, LeavingASignedOutDeskIsInTheAuthLog) {
  for (const auto& [keys, which] : {std::pair{"alt\r", "alternate"}, {"secret\r", "primary"}}) {
    NixoRun r;
    r.SetPasswords();
    r.SignOut("Lunch", "2 pm");
    r.host.Key("\x1b", kPastTheTitle).Type(keys);
    ASSERT_TRUE(r.Run().returned) << which;
    EXPECT_EQ(r.authLog.Texts(),
              std::vector<std::string>{std::string("NIXO left while signed out, with the ") +
                                       which + " password on the desk " + r.temp.dir()});
  }
}

// --- faults after start-up ----------------------------------------------------------

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

struct FaultCase {
  const char* name;
  std::vector<std::string> keys;  // after the title; the last one is Esc
  std::size_t armAt;              // the fault comes with this key
  // Makes the fault and takes it away again once it has been told.
  std::function<void(NixoRun&)> arm, disarm;
  std::string told;  // row 25 while the fault is told, trailing blanks aside
  bool passwordSet = false;
};

class RuntimeFaultTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(RuntimeFaultTest, IsToldOnRow25AndTheMainScreenComesBackWithTheFileUnchanged) {
  const FaultCase& c = GetParam();
  if (c.passwordSet && kAddressSanitizer) GTEST_SKIP() << "a memory limit and ASan do not mix";
  NixoRun r;
  r.temp.AppendMessage({"Ann Caller", "", "", "Call back", "", "", "Yes"});
  if (c.passwordSet) r.SetPasswords();
  std::vector<std::uint8_t> before;
  std::size_t taken = 0;
  std::vector<std::string> told;
  bool mainScreenAfter = false;
  r.host.onKey = [&](const Key&) {
    if (taken == c.armAt) {
      before = r.temp.FileBytes();
      c.arm(r);
    }
    if (taken == c.keys.size() - 1) {  // the Esc after the fault
      mainScreenAfter = ShowsPicture(r.screen, 1) &&
                        r.screen.RowText(25).find(" Last Access: ") != std::string::npos;
      EXPECT_EQ(r.temp.FileBytes(), before) << c.name;
    }
    ++taken;
  };
  r.host.onPause = [&](double seconds) {
    if (seconds != 2) return;
    told.push_back(r.screen.RowText(25));
    EXPECT_EQ(r.screen.Attribute(25, 1), 0x3F) << c.name;  // bright white on cyan
    EXPECT_EQ(r.screen.Attribute(25, 80), 0x3F) << c.name;
    c.disarm(r);
  };
  r.host.Key(c.keys[0], kPastTheTitle);
  for (std::size_t i = 1; i < c.keys.size(); ++i) r.host.Key(c.keys[i]);

  const Outcome o = r.Run();
  EXPECT_TRUE(o.returned) << "NIXO kept running and left by its exit";
  EXPECT_EQ(o.status, 0);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0], (" " + c.told + std::string(80, ' ')).substr(0, 80));
  EXPECT_TRUE(mainScreenAfter);
  EXPECT_EQ(r.temp.Header().AccessFailedWord(), 0) << "a fault is no wrong password";
  EXPECT_EQ(r.temp.Header().LastFailureTime(), 0) << "a fault is no wrong password";
}

std::function<void(NixoRun&)> Failing(FileStep step, int error) {
  return [step, error](NixoRun& r) { r.FailStep(step, error); };
}
void NoLongerFailing(NixoRun& r) { r.FailStep(FileStep::kOpen, 0); }
const std::vector<std::string> kQuitAfterDeleting = {"R", "\r", "D", "Q", "\x1b"};

// The message shown first cut short in the file, which still counts it,
// from the key that opens the reading on; the file is whole again once the
// fault is told.
FaultCase MessageCutShort() {
  const auto whole = std::make_shared<std::vector<std::uint8_t>>();
  return FaultCase{"AMessageCutShort", {"R", "\r", "\x1b"}, 1,
                   [whole](NixoRun& r) {
                     *whole = r.temp.FileBytes();
                     std::vector<std::uint8_t> cut = *whole;
                     cut.resize(cut.size() - kRecordSize / 2);
                     r.temp.SetFileBytes(cut);
                   },
                   [whole](NixoRun& r) { r.temp.SetFileBytes(*whole); },
                   "NIXO.DB: record 2 is past the end of the file (455 bytes)"};
}

INSTANTIATE_TEST_SUITE_P(
    Faults, RuntimeFaultTest,
    ::testing::Values(
        FaultCase{"RemovalOnAFullDisk", kQuitAfterDeleting, 3,
                  Failing(FileStep::kCopyWrite, ENOSPC), NoLongerFailing,
                  "NIXO.DB: cannot write the new copy of the file: No space left on device"},
        FaultCase{"RemovalInAReadOnlyFolder", kQuitAfterDeleting, 3,
                  Failing(FileStep::kNewCopy, EROFS), NoLongerFailing,
                  "NIXO.DB: cannot make a new copy beside it: Read-only file system"},
        FaultCase{"RemovalWithoutPermission", kQuitAfterDeleting, 3,
                  Failing(FileStep::kRename, EACCES), NoLongerFailing,
                  "NIXO.DB: cannot put the new copy in place: Permission denied"},
        FaultCase{"MarkOnAFailingDisk", {"R", "\r", "D", "\x1b"}, 2,
                  Failing(FileStep::kWrite, EIO), NoLongerFailing,
                  "NIXO.DB: cannot write record 2: Input/output error"},
        MessageCutShort(),
        FaultCase{"NoticeThatCannotBeWritten",
                  {"S", "\r", "L", "\r", "\r", "\x1b"}, 4,
                  Failing(FileStep::kWrite, EIO), NoLongerFailing,
                  "NIXO.DB: cannot write record 1: Input/output error"},
        FaultCase{"DataFileMovedAway", {"T", "\x1b"}, 0,
                  [](NixoRun& r) { r.Rename("NIXO.DB", "NIXO.OLD"); },
                  [](NixoRun& r) { r.Rename("NIXO.OLD", "NIXO.DB"); },
                  "NIXO.DB: cannot open the file: No such file or directory"},
        FaultCase{"PasswordCheckWithoutMemory",
                  {"R", "s", "e", "c", "r", "e", "t", "\r", "\x1b"}, 0,
                  [](NixoRun& r) { r.memory.Impose(); },
                  [](NixoRun& r) { r.memory.Lift(); },
                  "not enough memory to check the password", true}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

TEST(RuntimeFaultTest, MarksStayAfterAFailedRemovalAndTheNextQuitRemoves) {
  NixoRun r;
  r.temp.AppendMessage({"Ann Caller", "", "", "Call back", "", "", "Yes"});
  r.temp.AppendMessage({"Bob Sender", "", "", "Lunch", "", "", ""});
  int quits = 0;
  r.host.onKey = [&](const Key& key) {
    if (key != 'Q') return;
    if (++quits == 1) {
      r.FailStep(FileStep::kCopyWrite, ENOSPC);
    } else {
      EXPECT_EQ(r.temp.Message(2).Status(), kStatusDeleted) << "the mark stayed";
      EXPECT_EQ(r.temp.Header().LastRecord(), 3);
    }
  };
  r.host.onPause = [&](double seconds) {
    if (seconds == 2) NoLongerFailing(r);
  };
  r.host.Key("R", kPastTheTitle).Type("\rDQ").Type("R\rQ").Esc();
  ASSERT_TRUE(r.Run().returned);
  EXPECT_EQ(quits, 2);
  EXPECT_EQ(r.temp.Header().LastRecord(), 2);
  EXPECT_EQ(TextScrambler::Unscramble(TrimRight(r.temp.Message(2).Item(1))), "Bob Sender");
}


// A notice set from elsewhere (nixo-notice) while NIXO runs: on the main
// screen it shows at once; set during a visitor's form or the banner, it
// shows when the main screen is drawn next.
void SetNoticeElsewhere(const testing::TempDesk& temp, const std::string& where) {
  MessageFile file(temp.DataDir());
  file.Open();
  HeaderRecord h = file.ReadHeader();
  h.SetNoticeWhere(where);
  h.SetNoticeReturn("3 pm");
  h.SetSignedOut(true);
  file.SaveNotice(h);
}

TEST(NoticeTest, ANoticeSetElsewhereShowsAtOnceOrWithTheNextMainScreen) {
  const struct {
    const char* when;
    std::function<void(NixoRun&)> script;
  } cases[] = {
      {"on the main screen, before any key",
       [](NixoRun& r) {
         r.host.At(5, [&r] { SetNoticeElsewhere(r.temp, "Meeting"); });
         r.host.SetIdleLimit(7);
       }},
      {"during the form, shown once the visitor leaves it",
       [](NixoRun& r) {
         r.host.Key("t", 4);
         r.host.At(6, [&r] {
           SetNoticeElsewhere(r.temp, "Meeting");
           EXPECT_EQ(r.screen.RowText(3).find("Meeting"), std::string::npos) << "drawn over the form";
         });
         r.host.Enter(4);  // the empty name leaves the form
         r.host.SetIdleLimit(2);
       }},
      {"during the banner, shown when it ends",
       [](NixoRun& r) {
         r.host.At(20, [&r] { SetNoticeElsewhere(r.temp, "Meeting"); });
         r.host.Key("x", 25);
         r.host.SetIdleLimit(2);
       }},
  };
  for (const auto& c : cases) {
    NixoRun r(DeskOptions{.realPictures = true});
    c.script(r);
    EXPECT_FALSE(r.Run().returned) << c.when;
    EXPECT_EQ(TextAt(r.screen, 3, 1, 17), "║  Is at ▒Meeting"_cp) << c.when;
    EXPECT_EQ(r.temp.Header().NoticeWhere(), "Meeting" + std::string(23, ' ')) << c.when;
  }
}

}  // namespace
}  // namespace nixo
