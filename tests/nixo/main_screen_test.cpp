// The main screen and the idle banner, drawn on a desk whose pictures say
// which one is shown.
#include <gtest/gtest.h>

#include <string>

#include "cell_attributes.h"
#include "desk/desk.h"
#include "nixo/main_screen_places.h"
#include "nixo/nixo.h"
#include "text/cp437.h"
#include "test_desk.h"
#include "watched_host.h"

namespace nixo {
namespace {

using testing::DeskOptions;
using testing::kBoldAttr;
using testing::kPlainAttr;
using testing::kReverseAttr;
using testing::TextAt;

// A desk as the main loop has it when it draws, opened by NIXO's start-up
// on pictures that say which one is shown.
struct DrawnDesk : testing::TestDesk<testing::WatchedHost> {
  explicit DrawnDesk(DeskOptions options = {}) : TestDesk(options), desk(OpenMarked()), ui(OpenedUi()) {}

  // Adds `count` new messages to the file and counts them as the main loop
  // does.
  void AddNewMessages(int count) {
    for (int n = 1; n <= count; ++n) temp.AppendMessage({"Caller " + std::to_string(n)});
    desk.TakeHeaderFromFile();
    desk.CountNewMessages();
  }

  Desk& desk;
  Ui& ui;

 private:
  Desk& OpenMarked() {
    testing::MarkPictures(temp);
    return Open();
  }
};

DeskOptions Monochrome() {
  DeskOptions o;
  o.colour = false;
  return o;
}

// --- the new-message line ----------------------------------------------------

struct CountCase {
  int count;
  int column;        // 0: row 5 keeps the picture's blanks
  std::string text;  // code page 437
};

class NewMessageLineTest : public ::testing::TestWithParam<CountCase> {};

TEST_P(NewMessageLineTest, StartsAtItsColumn) {
  const CountCase& c = GetParam();
  DrawnDesk d;
  d.AddNewMessages(c.count);
  ShowMainScreen(d.ui, d.desk);
  if (c.column == 0) {
    EXPECT_EQ(d.screen.RowText(5), std::string(80, ' '));
    return;
  }
  const int length = static_cast<int>(c.text.size());
  EXPECT_EQ(TextAt(d.screen, 5, c.column - 1, length + 2), " " + c.text + " ");
  EXPECT_EQ(d.screen.Attribute(5, c.column), kBoldAttr);       // the arrow
  EXPECT_EQ(d.screen.Attribute(5, c.column + 7), 0x1E);        // bold yellow on blue
  EXPECT_EQ(d.screen.Attribute(5, c.column + length - 1), kBoldAttr);
}

INSTANTIATE_TEST_SUITE_P(
    Counts, NewMessageLineTest,
    ::testing::Values(CountCase{0, 0, ""},
                      CountCase{1, 28, "────►  1 New Message  ◄────"_cp},
                      CountCase{2, 27, "────►  2 New Messages  ◄────"_cp},
                      CountCase{12, 27, "────►  12 New Messages  ◄────"_cp}));

// --- the bottom line -----------------------------------------------------------

struct BottomCase {
  DateSerial when;
  bool failed;
  int length;  // of the whole text
  int column;
};

class BottomLineTest : public ::testing::TestWithParam<BottomCase> {};

TEST_P(BottomLineTest, PlacedByItsRule) {
  const BottomCase& c = GetParam();
  DrawnDesk d;
  d.EditHeader([&](HeaderRecord& h) {
    h.SetAccessTime(c.when);
    h.SetAccessFailed(c.failed);
  });
  ShowMainScreen(d.ui, d.desk);

  const std::string text = (c.failed ? " Password Failure: " : " Last Access: ") +
                           FormatDateSerial(c.when, kPatternBottomLine);
  ASSERT_EQ(static_cast<int>(text.size()), c.length);
  EXPECT_EQ(TextAt(d.screen, 25, c.column, c.length), text);
  EXPECT_EQ(TextAt(d.screen, 25, 1, c.column - 1), std::string(c.column - 1, ' '));
  EXPECT_EQ(d.screen.Attribute(25, c.column + 2), c.failed ? 0x0E : kPlainAttr);
  EXPECT_TRUE(testing::ShowsPicture(d.screen, 1)) << "row 25 was written with a line end";
  EXPECT_FALSE(d.screen.cursor().visible);
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, BottomLineTest,
    ::testing::Values(BottomCase{MakeDateSerial(2026, 1, 2, 5, 7), true, 50, 15},
                      BottomCase{MakeDateSerial(2026, 1, 14, 0, 7), false, 50, 16},
                      BottomCase{MakeDateSerial(2026, 3, 1, 0, 7), true, 49, 15},
                      BottomCase{MakeDateSerial(2026, 1, 7, 0, 7), false, 49, 16},
                      BottomCase{MakeDateSerial(2026, 3, 1, 5, 7), true, 48, 16},
                      BottomCase{MakeDateSerial(2026, 1, 1, 0, 7), false, 48, 16},
                      BottomCase{MakeDateSerial(2026, 5, 1, 5, 7), true, 46, 17},
                      BottomCase{MakeDateSerial(2026, 1, 2, 0, 7), false, 46, 18}));

// --- the notice box --------------------------------------------------------------

TEST(NoticeBoxTest, SignedOutCoversRowsOneToFour) {
  for (const auto& [where, back] : {std::pair<std::string, std::string>{"Lunch", "2 pm"},
                                    std::pair<std::string, std::string>{"", ""}}) {
    SCOPED_TRACE("notice \"" + where + "\"");
    DrawnDesk d;
    d.EditHeader([&](HeaderRecord& h) {
      h.SetSignedOut(true);
      h.SetNoticeWhere(where);
      h.SetNoticeReturn(back);
    });
    ShowMainScreen(d.ui, d.desk);

    EXPECT_EQ(d.screen.RowText(1), std::string(35, ' ') + "Demo Owner" + std::string(35, ' '));
    EXPECT_EQ(d.screen.Attribute(1, 36), 0x5F);  // bright white on magenta
    EXPECT_EQ(d.screen.RowText(2),
              "╔═════════════════╩═════════════════════════════════════════╩══════════════════╗"_cp);
    EXPECT_EQ(d.screen.RowText(3), "║  Is at ▒"_cp + (where + std::string(30, ' ')).substr(0, 30) +
                                       "▒   Return ▒"_cp + (back + std::string(25, ' ')).substr(0, 25) +
                                       "▒ ║"_cp);
    EXPECT_EQ(d.screen.RowText(4),
              "╚══════════════════════════════════════════════════════════════════════════════╝"_cp);
    EXPECT_EQ(d.screen.Attribute(3, 10), kReverseAttr);  // the left mark and the text
    EXPECT_EQ(d.screen.Attribute(3, 11), kReverseAttr);
    EXPECT_EQ(d.screen.Attribute(3, 41), kPlainAttr);  // the right mark
    EXPECT_EQ(d.screen.Attribute(3, 42), kBoldAttr);
    EXPECT_EQ(d.screen.Attribute(4, 1), kBoldAttr);
  }
}

TEST(NoticeBoxTest, SignedInKeepsThePictureAndTheBoldE) {
  DrawnDesk d;
  // A notice left over counts for nothing.
  d.EditHeader([](HeaderRecord& h) { h.SetNoticeWhere("Lunch"); });
  ShowMainScreen(d.ui, d.desk);
  EXPECT_EQ(d.screen.RowText(1), std::string(80, ' '));
  EXPECT_EQ(d.screen.RowText(2), std::string(42, ' ') + "E" + std::string(37, ' '));
  EXPECT_EQ(
      d.screen.Attribute(kMainScreenPlaces.frameLetter.row, kMainScreenPlaces.frameLetter.column),
      kBoldAttr);
  EXPECT_EQ(d.screen.RowText(3), std::string(80, ' '));
}

TEST(NoticeBoxTest, MonochromeNameAndCountTakeTheStylesInForce) {
  DrawnDesk d(Monochrome());
  d.EditHeader([](HeaderRecord& h) { h.SetSignedOut(true); });
  d.AddNewMessages(3);
  ShowMainScreen(d.ui, d.desk);
  EXPECT_EQ(d.screen.Attribute(1, 36), kPlainAttr);  // after the plain blanks
  EXPECT_EQ(d.screen.Attribute(5, 34), kReverseAttr);  // the count
}

// --- the idle banner -------------------------------------------------------------

// Traversal t (0-based, from program start) of a run that started with the
// odd rows at traversal `first`.
struct Traversal {
  int row;
  bool leftToRight;
  std::uint8_t colour;
};
Traversal Expected(int t, int first) {
  const int inRun = t - first;
  const int row = inRun < 11 ? 1 + 2 * inRun : 2 + 2 * (inRun - 11);
  return {row, t % 2 == 0, static_cast<std::uint8_t>(t % 7 + 1)};
}

void ExpectSteps(const std::vector<testing::WatchedHost::BannerStep>& steps, int firstTraversal,
                 bool colour) {
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const int t = firstTraversal + static_cast<int>(i) / 56;
    const int s = static_cast<int>(i) % 56;
    const Traversal want = Expected(t, firstTraversal);
    const auto& got = steps[i];
    ASSERT_EQ(got.row, want.row) << "step " << i;
    ASSERT_EQ(got.column, want.leftToRight ? 1 + s : 56 - s) << "step " << i;
    ASSERT_EQ(got.attr, colour ? want.colour : kPlainAttr) << "step " << i;
    ASSERT_EQ(got.nonBlankCells, 10) << "step " << i << ": the row before was not erased";
    ASSERT_DOUBLE_EQ(got.seconds, 0.2);
  }
}

TEST(IdleBannerTest, FirstRunSweepsOddRowsThenEvenRows) {
  DrawnDesk d;
  d.host.SetIdleLimit(135);  // twelve traversals of 56 steps, and a little of the next
  EXPECT_THROW(RunIdleBanner(d.ui, d.desk), ScriptEnded);
  ASSERT_GT(d.host.steps.size(), 12u * 56u);
  // Row 1 left to right in blue, row 3 right to left in green.
  EXPECT_EQ(d.host.steps[0].row, 1);
  EXPECT_EQ(d.host.steps[0].column, 1);
  EXPECT_EQ(d.host.steps[0].attr, 0x01);
  EXPECT_EQ(d.host.steps[56].row, 3);
  EXPECT_EQ(d.host.steps[56].column, 56);
  EXPECT_EQ(d.host.steps[56].attr, 0x02);
  ExpectSteps(d.host.steps, 0, true);
}

TEST(IdleBannerTest, LaterRunStartsOnRowOneAndContinuesTheSequences) {
  DrawnDesk d;
  d.host.Key("x", 24.5);  // found at step 123, the twelfth of the third traversal
  RunIdleBanner(d.ui, d.desk);
  ASSERT_EQ(d.host.steps.size(), 123u);
  ExpectSteps(d.host.steps, 0, true);

  d.host.steps.clear();
  d.host.SetIdleLimit(11.3);
  EXPECT_THROW(RunIdleBanner(d.ui, d.desk), ScriptEnded);
  ASSERT_EQ(d.host.steps.size(), 57u);
  EXPECT_EQ(d.host.steps[0].row, 1);
  EXPECT_EQ(d.host.steps[0].column, 56);  // the fourth traversal runs right to left
  EXPECT_EQ(d.host.steps[0].attr, 0x04);
  ExpectSteps(d.host.steps, 3, true);
}

TEST(IdleBannerTest, KeyIsThrownAwayAndTheMainScreenDrawn) {
  DrawnDesk d;
  d.host.Key("t", 1.1);
  RunIdleBanner(d.ui, d.desk);
  EXPECT_TRUE(d.host.ScriptEmpty());
  EXPECT_TRUE(testing::ShowsPicture(d.screen, 1));
  EXPECT_EQ(d.screen.RowText(2)[42], 'E');
  EXPECT_EQ(d.host.steps.size(), 6u);  // the key is looked at once a step
}

// Ctrl-L ends the banner as any key does; the whole screen is redrawn as
// the banner starts and as it ends, and once more for the Ctrl-L itself.
TEST(IdleBannerTest, CtrlLEndsItAndTheScreenIsRedrawnWholeAtBothEnds) {
  for (const auto& [key, redraws] : {std::pair{"t", 2}, std::pair{"\f", 3}}) {
    SCOPED_TRACE(redraws);
    DrawnDesk d;
    d.host.Key(key, 1.1);
    RunIdleBanner(d.ui, d.desk);
    EXPECT_TRUE(d.host.ScriptEmpty());
    EXPECT_TRUE(testing::ShowsPicture(d.screen, 1));
    EXPECT_EQ(d.host.steps.size(), 6u);
    EXPECT_EQ(d.host.Redraws(), redraws);
  }
}

TEST(IdleBannerTest, MonochromeStaysWhiteOnBlackWhileTheColourAdvances) {
  DrawnDesk d(Monochrome());
  d.host.Key("x", 2 * 56 * 0.2 + 0.1);
  RunIdleBanner(d.ui, d.desk);
  ExpectSteps(d.host.steps, 0, false);
  EXPECT_EQ(d.ui.banner.colourIndex, 3);
}

}  // namespace
}  // namespace nixo
