#include <string>
#include <vector>

#include "message_desk.h"
#include "messages/messages.h"

namespace nixo::testing {
namespace {

const std::string kKeyBar = std::string(11, ' ') + " P revious       N ext       Q uit" +
                            std::string(8, ' ') + " ■ "_cp + std::string(12, ' ');

class ReviewTest : public MessageDesk {
 protected:
  // Messages "m1", "m2", ... with the given statuses; NewMessageCount as the
  // main loop counts it.
  void Prepare(const std::string& statuses) {
    for (std::size_t i = 0; i < statuses.size(); ++i) {
      temp.AppendMessage({"m" + std::to_string(i + 1)}, statuses[i],
                         MakeDateSerial(1993, 12, 10 + static_cast<int>(i), 9, 5));
    }
    Open();
    desk->NewMessageCount =
        static_cast<std::int16_t>(desk->file.CountNewMessages(desk->header, desk->message));
    before = temp.FileBytes();
  }
  bool Review() { return Run(ReviewNewMessages); }
  std::string Counter() const { return Text(20, 4, 21); }
  std::vector<std::uint8_t> before;
};

TEST_F(ReviewTest, StartsAtTheFirstNewRecordAsMessage1) {
  Prepare("RRNNN");
  EXPECT_FALSE(Review());
  EXPECT_EQ(Text(10, 32, 2), "m3");  // record 4
  EXPECT_EQ(Counter(), "Message #▒ 1 ▒of▒ 3 ▒"_cp);
  EXPECT_EQ(Attr(20, 4), kAttrWhiteOnBlue);
  EXPECT_EQ(Text(6, 37, 16), " Sun.   Dec. 12 ");
  EXPECT_EQ(Text(7, 40, 10), " 09:05 AM ");
  EXPECT_EQ(Attr(20, 68), kAttrReverse);
  EXPECT_EQ(Text(20, 41, 7), std::string(7, ' '));  // no status label
  EXPECT_FALSE(screen.cursor().visible);
  EXPECT_EQ(screen.cursor().column, 61);
}

TEST_F(ReviewTest, WalksTheNewMessagesAndChangesNothing) {
  Prepare("RRNNN");
  host.Key("p");  // "Top of File." although older messages exist
  host.Key("n").Key("\r");
  host.Key("N");  // "End of File."
  host.Key("D").Key("R");  // only echoed here
  EXPECT_FALSE(Review());
  EXPECT_EQ(Text(10, 32, 2), "m5");
  EXPECT_EQ(Counter(), "Message #▒ 3 ▒of▒ 3 ▒"_cp);
  EXPECT_EQ(Text(25, 7, 68), kKeyBar);

  host.Key("P").Key("q");
  EXPECT_TRUE(Review());
  EXPECT_EQ(temp.FileBytes(), before);
  EXPECT_EQ(desk->NewMessageCount, 3);
  EXPECT_EQ(desk->header.bytes, temp.Header().bytes);
}

TEST_F(ReviewTest, GoingBackShowsTheEarlierNewMessage) {
  Prepare("RNN");
  host.Key("N").Key("P");
  EXPECT_FALSE(Review());
  EXPECT_EQ(Text(10, 32, 2), "m2");
  EXPECT_EQ(Counter(), "Message #▒ 1 ▒of▒ 2 ▒"_cp);
}

struct ReviewNoticeCase {
  const char* name;
  std::string statuses;
  std::vector<std::string> keys;
  std::string notice;
  bool longForm;
  std::string item1;  // the message that stays shown
};
void PrintTo(const ReviewNoticeCase& c, std::ostream* os) { *os << c.name; }

class ReviewNoticeTest : public ReviewTest,
                         public ::testing::WithParamInterface<ReviewNoticeCase> {
 protected:
  void SetUp() override {
    Prepare(GetParam().statuses);
    for (const std::string& k : GetParam().keys) host.Key(k);
  }
};

TEST_P(ReviewNoticeTest, ShowsItsNotice) {
  host.SetIdleLimit(0.5);  // stop inside the one-second pause
  EXPECT_FALSE(Review());
  const ReviewNoticeCase& c = GetParam();
  if (c.longForm) {
    const std::string row = std::string(31, ' ') + c.notice + std::string(26, ' ');
    EXPECT_EQ(Text(25, 1, static_cast<int>(row.size())), row);
    EXPECT_EQ(Attr(25, 1), kAttrReverse);
    EXPECT_EQ(Attr(25, 6), kAttrReverse);
    EXPECT_EQ(Attr(25, 7), kAttrBrightWhiteOnCyan);
    EXPECT_EQ(Attr(25, 32), kAttrBrightWhiteOnCyan);
  } else {
    const std::string blanks(28, ' ');
    EXPECT_EQ(Text(25, 7, 68), blanks + c.notice + blanks);
    EXPECT_EQ(Attr(25, 7), kAttrBrightWhiteOnCyan);
  }
}

TEST_P(ReviewNoticeTest, RestoresTheKeyBarAndKeepsTheMessage) {
  EXPECT_FALSE(Review());
  EXPECT_EQ(Text(25, 7, 68), kKeyBar);
  for (int column : {19, 35, 47}) EXPECT_EQ(Attr(25, column), kAttrReverse);
  EXPECT_EQ(Attr(25, 61), 0xF0);
  EXPECT_EQ(Text(10, 32, 2), GetParam().item1);
  EXPECT_EQ(temp.FileBytes(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Notices, ReviewNoticeTest,
    ::testing::Values(
        ReviewNoticeCase{"TopOfThree", "RRNNN", {"P"}, "Top of File.", false, "m3"},
        ReviewNoticeCase{"EndOfThree", "RRNNN", {"N", "N", "N"}, "End of File.", false, "m5"},
        ReviewNoticeCase{"NextOfOne", "RN", {"N"}, "No More Messages", true, "m2"},
        ReviewNoticeCase{"EnterOfOne", "RN", {"\r"}, "No More Messages", true, "m2"},
        ReviewNoticeCase{"PreviousOfOne", "RN", {"P"}, "No More Messages.", true, "m2"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReviewTest, OtherKeysAreEchoedAndTheCueComesBack) {
  Prepare("NN");
  host.Key("d");
  host.SetIdleLimit(0.5);
  EXPECT_FALSE(Review());
  EXPECT_EQ(Text(25, 61, 1), "D");
  EXPECT_EQ(Attr(25, 61), kAttrReverse);
  EXPECT_EQ(Text(10, 32, 2), "m1");  // nothing acted on

  host.SetIdleLimit(30);
  host.Key("r");
  EXPECT_FALSE(Review());
  EXPECT_EQ(Text(25, 60, 3), " ■ "_cp);
  EXPECT_EQ(Attr(25, 61), 0xF0);
  EXPECT_EQ(temp.FileBytes(), before);
}

TEST_F(ReviewTest, NoNewMessagesShowsTheBoxAndWritesNothing) {
  Prepare("RR");
  EXPECT_TRUE(Review());
  EXPECT_DOUBLE_EQ(host.Elapsed(), 2);
  EXPECT_EQ(Text(12, 21, 37), "           No New Messages.          ");
  EXPECT_EQ(Attr(12, 21), kAttrBrightWhiteOnCyan);
  EXPECT_EQ(Attr(12, 58), kAttrNormal);
  EXPECT_EQ(Attr(14, 59), kAttrNormal);
  EXPECT_EQ(temp.FileBytes(), before);
}

}  // namespace
}  // namespace nixo::testing
