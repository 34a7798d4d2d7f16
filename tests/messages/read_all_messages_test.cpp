// Reading all messages; and the key bar it shares with the review of new
// messages, whose notices and echo are tested here for both screens.
#include <cctype>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "message_desk.h"
#include "messages/messages.h"

namespace nixo::testing {
namespace {

// The scripted host's clock at its start.
DateSerial Start() { return MakeDateSerial(2026, 12, 20, 10, 0, 0); }

class ReadAllTest : public MessageDesk {
 protected:
  // Messages whose first item is "m1", "m2", ... with the given statuses.
  void AddMessages(const std::string& statuses) {
    for (std::size_t i = 0; i < statuses.size(); ++i) {
      temp.AppendMessage({"m" + std::to_string(i + 1)}, statuses[i]);
    }
  }
  bool Read() { return Run(ReadAllMessages); }
  std::string Label() const { return Text(kReadingPlaces.status); }
  // The access as leaving records it: no failure, the time of leaving.
  void ExpectAccessRecorded(DateSerial when) const {
    const HeaderRecord h = temp.Header();
    EXPECT_EQ(h.AccessFailedWord(), 0);
    EXPECT_DOUBLE_EQ(h.AccessTime(), when);
  }
  void MarkAccessFailed() {
    HeaderRecord h = temp.Header();
    h.SetAccessFailed(true);
    temp.WriteHeader(h);
  }
};

TEST_F(ReadAllTest, ShowsStampItemsAndCounterOverThePicture) {
  temp.AppendMessage({"Ann Smith", "Acme", "Desk 4", "line one", "line two", "line three", "Yes"},
                     kStatusRead, MakeDateSerial(1993, 12, 15, 13, 40));
  Open();
  EXPECT_FALSE(Read());
  EXPECT_EQ(Text(kMessageViewPlaces.date), " Wed.   Dec. 15 ");
  EXPECT_EQ(Text(kMessageViewPlaces.time), " 01:40 PM ");
  const auto padded = [](std::string s, std::size_t width) {
    s.resize(width, ' ');
    return s;
  };
  EXPECT_EQ(ItemText(1, 30), padded("Ann Smith", 30));
  EXPECT_EQ(ItemText(2, 30), padded("Acme", 30));
  EXPECT_EQ(ItemText(3, 30), padded("Desk 4", 30));
  EXPECT_EQ(ItemText(4, 66), padded("line one", 66));
  EXPECT_EQ(ItemText(5, 66), padded("line two", 66));
  EXPECT_EQ(ItemText(6, 66), padded("line three", 66));
  EXPECT_EQ(ItemText(7, 6), "Yes   ");
  for (auto [row, column] : {std::pair{10, 61}, {17, 73}, {20, 73}}) {
    EXPECT_EQ(Attr(row, column), kReverseAttr) << row << "," << column;
  }
  EXPECT_EQ(Text(kMessageViewPlaces.counter.row, kMessageViewPlaces.counter.column, 21),
            "Message #▒ 1 ▒of▒ 1 ▒"_cp);
  EXPECT_FALSE(screen.cursor().visible);
  EXPECT_EQ(screen.cursor().row, kReadingPlaces.keyWait.row);
  EXPECT_EQ(screen.cursor().column, kReadingPlaces.keyWait.column);
}

// The rows drawn over the picture (this desk's is blank), whole: every
// place on them where the screen has always drawn it.
TEST_F(ReadAllTest, TheDrawnRowsReadWholeAsTheScreenShowsThem) {
  temp.AppendMessage({"John Smith", "Acme", "555", "Please call me back", "", "", "1"}, kStatusNew,
                     MakeDateSerial(2026, 12, 20, 21, 13));
  Open();
  EXPECT_FALSE(Read());
  const std::vector<std::pair<int, std::string>> rows = {
      {6, "                                     Sun.   Dec. 20"},
      {7, "                                        09:13 PM"},
      {10, "                               John Smith"},
      {11, "                               Acme"},
      {12, "                               555"},
      {15, "       Please call me back"},
      {20, "   Message #▒ 1 ▒of▒ 1 ▒                  NEW                      1"_cp},
  };
  for (const auto& [row, text] : rows) EXPECT_EQ(TrimRight(screen.RowText(row)), text) << row;
}

TEST_F(ReadAllTest, CounterLineOfMessage3Of12) {
  AddMessages(std::string(12, kStatusRead));
  Open();
  host.Key("n").Key("N");
  EXPECT_FALSE(Read());
  EXPECT_EQ(Text(kMessageViewPlaces.counter.row, kMessageViewPlaces.counter.column, 22),
            "Message #▒ 3 ▒of▒ 12 ▒"_cp);
  EXPECT_EQ(ItemText(1, 2), "m3");
  const std::vector<std::pair<int, std::uint8_t>> attrs = {
      {4, kWhiteOnBlueAttr}, {12, kWhiteOnBlueAttr}, {13, kReverseAttr}, {16, kReverseAttr},
      {17, kPlainAttr},     {18, kWhiteOnBlueAttr}, {20, kPlainAttr},  {21, kReverseAttr},
      {24, kReverseAttr},    {25, kPlainAttr}};
  for (auto [column, attr] : attrs) EXPECT_EQ(Attr(20, column), attr) << "column " << column;
}

TEST_F(ReadAllTest, StatusLabels) {
  struct Case {
    char status;
    std::string label;
    std::uint8_t attr;
    char stored;  // the status in the file once shown
  };
  const std::vector<Case> cases = {{kStatusNew, "  NEW  ", kBrightYellowAttr, kStatusRead},
                                   {kStatusRead, " READ  ", kReverseAttr, kStatusRead},
                                   {kStatusDeleted, "DELETED", kPlainAttr, kStatusDeleted},
                                   {'X', "       ", kReverseAttr, 'X'}};
  std::string statuses;
  for (const Case& c : cases) statuses += c.status;
  AddMessages(statuses);
  Open();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].label);
    // Each run starts over at the first message; "N" steps to message i.
    for (std::size_t k = 0; k < i; ++k) host.Key("N");
    EXPECT_FALSE(Read());
    EXPECT_EQ(Label(), cases[i].label);
    EXPECT_EQ(Attr(kReadingPlaces.status), cases[i].attr);
    EXPECT_EQ(temp.Message(static_cast<int>(i) + 2).Status(), cases[i].stored);
  }
}

TEST_F(ReadAllTest, ANewMessageLosesItsMarkAtOnceButIsLabelledNewUntilShownAgain) {
  AddMessages("NN");
  Open();
  EXPECT_FALSE(Read());
  EXPECT_EQ(Label(), "  NEW  ");
  EXPECT_EQ(temp.Message(2).Status(), kStatusRead);
  EXPECT_EQ(temp.Message(3).Status(), kStatusNew);

  host.Key("N").Key("P");
  EXPECT_FALSE(Read());
  EXPECT_EQ(ItemText(1, 2), "m1");
  EXPECT_EQ(Label(), " READ  ");
  EXPECT_EQ(temp.Message(3).Status(), kStatusRead);
}

TEST_F(ReadAllTest, StoredControlBytesShowAsGlyphs) {
  temp.AppendMessage({"A\x1b[5mB"}, kStatusRead);
  Open();
  EXPECT_FALSE(Read());
  EXPECT_EQ(ItemText(1, 6), "A\x1b[5mB");
  EXPECT_EQ(Attr(10, 37), kReverseAttr);  // no blink switched on
}

TEST_F(ReadAllTest, DeleteMarksAtOnceAndRetainTakesItBack) {
  AddMessages("RR");
  MarkAccessFailed();
  Open();
  host.Key("d");
  EXPECT_FALSE(Read());
  EXPECT_EQ(Label(), "DELETED");
  EXPECT_EQ(temp.Message(2).Status(), kStatusDeleted);

  host.Key("r").Key("q", 60);
  EXPECT_TRUE(Read());
  EXPECT_EQ(temp.Message(2).Status(), kStatusRead);
  EXPECT_EQ(temp.Header().LastRecord(), 3);
  // Nothing was removed, yet the access is recorded.
  ExpectAccessRecorded(Start() + 60.0 / 86400.0);
}

TEST_F(ReadAllTest, AllDeletedLeavesNoMessages) {
  AddMessages("RNR");
  Open();
  host.Key("D").Key("N").Key("D").Key("N").Key("D").Key("Q");
  EXPECT_TRUE(Read());
  EXPECT_EQ(temp.Header().LastRecord(), 1);
  EXPECT_EQ(desk->header().LastRecord(), 1);
  EXPECT_EQ(temp.FileBytes().size(), 1u * kRecordSize);  // nothing of the messages is left
  ExpectAccessRecorded(Start());
}

TEST_F(ReadAllTest, QuitClosesUpTheKeptMessagesAndTheNextMessageFollowsThem) {
  AddMessages("RDRDN");
  MarkAccessFailed();
  Open();
  host.Key("n").Key("n").Key("n").Key("n");
  EXPECT_FALSE(Read());  // every message shown once: the last one is now read

  host.Key("n").Key("n").Key("n").Key("n").Key("q", 30);
  EXPECT_TRUE(Read());
  const HeaderRecord h = temp.Header();
  EXPECT_EQ(h.LastRecord(), 4);
  EXPECT_EQ(StoredItem(2, 1), "m1");
  EXPECT_EQ(StoredItem(3, 1), "m3");
  EXPECT_EQ(StoredItem(4, 1), "m5");
  for (int r = 2; r <= 4; ++r) EXPECT_EQ(temp.Message(r).Status(), kStatusRead) << r;
  EXPECT_EQ(temp.FileBytes().size(), 4u * kRecordSize);  // the deleted ones are gone
  EXPECT_EQ(TrimRight(h.OwnerName()), TextScrambler::Scramble("Demo Owner"));
  ExpectAccessRecorded(Start() + 30.0 / 86400.0);

  // The data file was replaced: the desk goes on with the new one.
  host.Type("Zed").Enter().Enter().Enter().Enter().Enter().Key("A").Enter();
  EXPECT_TRUE(Run(TakeMessage));
  EXPECT_EQ(temp.Header().LastRecord(), 5);
  EXPECT_EQ(StoredItem(5, 1), "Zed");
  EXPECT_EQ(temp.FileBytes().size(), 5u * kRecordSize);
}

TEST_F(ReadAllTest, AnEmptyFileShowsTheBoxAndRecordsTheAccess) {
  Open();
  // Changed on disk after start-up: the header is read afresh before it is
  // written.
  HeaderRecord onDisk = temp.Header();
  onDisk.SetNoticeWhere("Lunch");
  onDisk.SetAccessFailed(true);
  temp.WriteHeader(onDisk);

  EXPECT_TRUE(Read());
  EXPECT_DOUBLE_EQ(host.Elapsed(), 2);
  EXPECT_EQ(Text(11, 21, 37), std::string(37, ' '));
  EXPECT_EQ(Text(12, 21, 37), "    Data Base Contains No Messages   ");
  for (int row : {11, 12, 13}) {
    EXPECT_EQ(Attr(row, 21), kBrightWhiteOnCyanAttr) << row;
    EXPECT_EQ(Attr(row, 57), kBrightWhiteOnCyanAttr) << row;
  }
  for (auto [row, column] : {std::pair{12, 58}, {13, 59}, {14, 23}, {14, 59}}) {
    EXPECT_EQ(Attr(row, column), kPlainAttr) << row << "," << column;
  }
  const HeaderRecord h = temp.Header();
  EXPECT_EQ(h.NoticeWhere().substr(0, 5), "Lunch");
  EXPECT_EQ(h.LastRecord(), 1);
  ExpectAccessRecorded(Start());
  EXPECT_EQ(desk->header().AccessFailedWord(), 0);
}


// --- the key bar, alike on read-all and review ----------------------------------

// The two screens that show one stored message at a time above a key bar.
struct KeyBarScreen {
  const char* name;
  std::optional<Fault> (*routine)(Ui&, Desk&);
  int picture;
  int cueColumn;  // the blinking cue, where other keys are echoed
};
const KeyBarScreen kReadAll{"ReadAll", ReadAllMessages, 3, 67};
const KeyBarScreen kReview{"Review", ReviewNewMessages, 2, 61};

// A desk with the built pictures, so that what a screen writes back can be
// held against the picture it wrote over.
class KeyBarTest : public MessageDesk {
 protected:
  explicit KeyBarTest(bool colour) : MessageDesk(Pictured(colour)) {}
  static DeskOptions Pictured(bool colour) {
    DeskOptions o;
    o.colour = colour;
    o.realPictures = true;
    return o;
  }
  // Messages "m1", "m2", ... with the given statuses, the new ones counted
  // as the main loop counts them.
  void Prepare(const std::string& statuses) {
    for (std::size_t i = 0; i < statuses.size(); ++i) {
      temp.AppendMessage({"m" + std::to_string(i + 1)}, statuses[i]);
    }
    Open();
    desk->CountNewMessages();
    before = temp.FileBytes();
  }
  std::vector<std::uint8_t> before;
};

struct NoticeCase {
  const char* name;
  const KeyBarScreen* screen;
  std::string statuses;
  std::vector<std::string> keys;
  std::string notice;
  bool longForm;      // from column 1, where one new message is all there is
  std::string item1;  // the message that stays shown
};
void PrintTo(const NoticeCase& c, std::ostream* os) { *os << c.name; }

class KeyBarNoticeTest : public KeyBarTest,
                         public ::testing::WithParamInterface<std::tuple<NoticeCase, bool>> {
 protected:
  KeyBarNoticeTest() : KeyBarTest(std::get<1>(GetParam())) {}
  void SetUp() override {
    Prepare(Case().statuses);
    for (const std::string& k : Case().keys) host.Key(k);
  }
  const NoticeCase& Case() const { return std::get<0>(GetParam()); }
  bool Colour() const { return std::get<1>(GetParam()); }
  bool RunScreen() { return Run(Case().screen->routine); }
};

TEST_P(KeyBarNoticeTest, ShowsItsNotice) {
  host.SetIdleLimit(0.5);  // stop inside the one-second pause
  EXPECT_FALSE(RunScreen());
  const std::uint8_t notice = Colour() ? kBrightWhiteOnCyanAttr : kReverseAttr;
  if (Case().longForm) {
    const std::string row = std::string(31, ' ') + Case().notice + std::string(26, ' ');
    EXPECT_EQ(Text(25, 1, static_cast<int>(row.size())), row);
    EXPECT_EQ(Attr(25, 1), kReverseAttr);
    EXPECT_EQ(Attr(25, 6), kReverseAttr);
    EXPECT_EQ(Attr(25, 7), notice);
    EXPECT_EQ(Attr(25, 32), notice);
  } else {
    const std::string blanks(28, ' ');
    EXPECT_EQ(Text(kMessageViewPlaces.keyBar), blanks + Case().notice + blanks);
    EXPECT_EQ(Attr(25, 7), notice);
    EXPECT_EQ(Attr(25, 74), notice);
  }
}

// After the pause the key bar (columns 7 to 74) is the picture's again, cell
// for cell.
TEST_P(KeyBarNoticeTest, RestoresTheKeyBarAndKeepsTheMessage) {
  EXPECT_FALSE(RunScreen());
  EXPECT_TRUE(ShowsThePicture(Case().screen->picture, 25, 7, 74));
  EXPECT_EQ(ItemText(1, 2), Case().item1);
  EXPECT_EQ(temp.FileBytes(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Notices, KeyBarNoticeTest,
    ::testing::Combine(
        ::testing::Values(
            NoticeCase{"ReadAllPreviousOnFirst", &kReadAll, "RR", {"P"}, "Top of File.", false, "m1"},
            NoticeCase{"ReadAllNextOnLast", &kReadAll, "RR", {"N", "n"}, "End of File.", false, "m2"},
            NoticeCase{"ReadAllEnterOnOnly", &kReadAll, "R", {"\r"}, "End of File.", false, "m1"},
            NoticeCase{"ReviewTopOfThree", &kReview, "RRNNN", {"P"}, "Top of File.", false, "m3"},
            NoticeCase{"ReviewEndOfThree", &kReview, "RRNNN", {"N", "N", "N"}, "End of File.", false,
                       "m5"},
            NoticeCase{"ReviewNextOfOne", &kReview, "RN", {"N"}, "No More Messages", true, "m2"},
            NoticeCase{"ReviewEnterOfOne", &kReview, "RN", {"\r"}, "No More Messages", true, "m2"},
            NoticeCase{"ReviewPreviousOfOne", &kReview, "RN", {"P"}, "No More Messages.", true, "m2"}),
        ::testing::Bool()),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "" : "Mono");
    });

struct EchoCase {
  const KeyBarScreen* screen;
  std::string statuses;
  std::string key;  // no key of the screen's
};
void PrintTo(const EchoCase& c, std::ostream* os) { *os << c.screen->name; }

class KeyBarEchoTest : public KeyBarTest, public ::testing::WithParamInterface<EchoCase> {
 protected:
  KeyBarEchoTest() : KeyBarTest(true) {}
};

TEST_P(KeyBarEchoTest, OtherKeysAreEchoedAndTheCueComesBack) {
  const EchoCase& c = GetParam();
  const int cue = c.screen->cueColumn;
  Prepare(c.statuses);
  host.Key(c.key);
  host.SetIdleLimit(0.5);
  EXPECT_FALSE(Run(c.screen->routine));
  EXPECT_EQ(Text(25, cue, 1), std::string(1, static_cast<char>(std::toupper(c.key[0]))));
  EXPECT_EQ(Attr(25, cue), kReverseAttr);
  EXPECT_EQ(ItemText(1, 2), "m1");  // nothing acted on

  host.SetIdleLimit(30);
  host.Key(c.key);
  EXPECT_FALSE(Run(c.screen->routine));
  EXPECT_EQ(Text(25, cue - 1, 3), " ■ "_cp);
  EXPECT_EQ(Attr(25, cue), 0xF0);
  EXPECT_TRUE(ShowsThePicture(c.screen->picture, 25, 1, 80));
  EXPECT_EQ(temp.FileBytes(), before);
}

INSTANTIATE_TEST_SUITE_P(Screens, KeyBarEchoTest,
                         ::testing::Values(EchoCase{&kReadAll, "R", "x"}, EchoCase{&kReview, "NN", "d"}),
                         [](const auto& info) { return std::string(info.param.screen->name); });

}  // namespace
}  // namespace nixo::testing
