// Reviewing new messages; its key bar's notices and echo are tested with
// read-all's, which behaves alike.
#include <string>
#include <vector>

#include "message_desk.h"
#include "messages/messages.h"

namespace nixo::testing {
namespace {

// Adds up to the 68 cells of columns 7 to 74: 11 blanks, 34 of key names, 8 blanks, 3 for the cue,
// 12 blanks. The square falls in column 61.
const std::string kKeyBar = std::string(11, ' ') + " P revious       N ext       Q uit" +
                            std::string(8, ' ') + " ■ "_cp + std::string(12, ' ');

class ReviewTest : public MessageDesk {
 protected:
  // Messages "m1", "m2", ... with the given statuses; NewMessageCount as the
  // main loop counts it.
  void Prepare(const std::string& statuses) {
    // Stamps run a day apart from Dec. 10, 1993, so a date on the screen also tells which message
    // is shown: the third is of Sunday, Dec. 12.
    for (std::size_t i = 0; i < statuses.size(); ++i) {
      temp.AppendMessage({"m" + std::to_string(i + 1)}, statuses[i],
                         MakeDateSerial(1993, 12, 10 + static_cast<int>(i), 9, 5));
    }
    Open();
    desk->CountNewMessages();
    // Taken only after opening and counting, so a later difference can come only from the screen
    // under test.
    before = temp.FileBytes();
  }
  bool Review() { return Run(ReviewNewMessages); }
  // 21 characters fit only while both numbers have one digit.
  std::string Counter() const {
    return Text(kMessageViewPlaces.counter.row, kMessageViewPlaces.counter.column, 21);
  }
  std::vector<std::uint8_t> before;
};

TEST_F(ReviewTest, StartsAtTheFirstNewRecordAsMessage1) {
  Prepare("RRNNN");
  EXPECT_FALSE(Review());
  // The header is record 1, so message i is in record i + 1.
  EXPECT_EQ(ItemText(1, 2), "m3");  // record 4
  EXPECT_EQ(Counter(), "Message #▒ 1 ▒of▒ 3 ▒"_cp);
  EXPECT_EQ(Attr(kMessageViewPlaces.counter), kWhiteOnBlueAttr);
  EXPECT_EQ(Text(kMessageViewPlaces.date), " Sun.   Dec. 12 ");
  EXPECT_EQ(Text(kMessageViewPlaces.time), " 09:05 AM ");
  EXPECT_EQ(Attr(20, 68), kReverseAttr);
  EXPECT_EQ(Text(kReadingPlaces.status), std::string(7, ' '));  // no status label
  EXPECT_FALSE(screen.cursor().visible);
  EXPECT_EQ(screen.cursor().column, kReviewPlaces.keyWait.column);
}

TEST_F(ReviewTest, WalksTheNewMessagesAndChangesNothing) {
  Prepare("RRNNN");
  host.Key("p");  // "Top of File." although older messages exist
  host.Key("n").Key("\r");
  host.Key("N");  // "End of File."
  host.Key("D").Key("R");  // only echoed here
  EXPECT_FALSE(Review());
  EXPECT_EQ(ItemText(1, 2), "m5");
  EXPECT_EQ(Counter(), "Message #▒ 3 ▒of▒ 3 ▒"_cp);
  EXPECT_EQ(Text(kMessageViewPlaces.keyBar), kKeyBar);

  // This run starts over at m3, as the first left every status at "N"; "P" meets the top of the
  // file again.
  host.Key("P").Key("q");
  EXPECT_TRUE(Review());
  EXPECT_EQ(temp.FileBytes(), before);
  EXPECT_EQ(desk->newMessageCount(), 3);
  EXPECT_EQ(desk->header().bytes, temp.Header().bytes);
}

TEST_F(ReviewTest, GoingBackShowsTheEarlierNewMessage) {
  Prepare("RNN");
  // "N" leads to m3 and "P" back to m2; m1, already read, is not counted.
  host.Key("N").Key("P");
  EXPECT_FALSE(Review());
  EXPECT_EQ(ItemText(1, 2), "m2");
  EXPECT_EQ(Counter(), "Message #▒ 1 ▒of▒ 2 ▒"_cp);
}

TEST_F(ReviewTest, NoNewMessagesShowsTheBoxAndWritesNothing) {
  Prepare("RR");
  EXPECT_TRUE(Review());
  // No key is scripted: the box goes by itself after two seconds of the host's clock.
  EXPECT_DOUBLE_EQ(host.Elapsed(), 2);
  EXPECT_EQ(Text(12, 21, 37), "           No New Messages.          ");
  EXPECT_EQ(Attr(12, 21), kBrightWhiteOnCyanAttr);
  // The box covers columns 21 to 57; these two cells lie just outside it.
  EXPECT_EQ(Attr(12, 58), kPlainAttr);
  EXPECT_EQ(Attr(14, 59), kPlainAttr);
  EXPECT_EQ(temp.FileBytes(), before);
}

}  // namespace
}  // namespace nixo::testing
