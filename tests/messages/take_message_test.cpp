#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "failing_steps.h"
#include "message_desk.h"
#include "messages/messages.h"

namespace nixo::testing {
namespace {

class TakeMessageTest : public MessageDesk {
 protected:
  explicit TakeMessageTest(DeskOptions options = {}) : MessageDesk(options) {}
  // Types each text followed by Enter: one item after another.
  void Fill(const std::vector<std::string>& texts) {
    for (const std::string& t : texts) host.Type(t).Enter();
  }
  bool Take() { return Run(TakeMessage); }
};

TEST_F(TakeMessageTest, FormShowsTheTimeItWasDrawnAndTheChoicePrompt) {
  Open();
  host.Advance(125);  // 10:02:05
  Fill({"Ann", "Acme", "", "Call me", "", ""});
  EXPECT_FALSE(Take());  // waiting at the choice prompt

  const DateSerial now = host.CurrentDateSerial();
  EXPECT_EQ(Text(kMessageViewPlaces.date), FormatDateSerial(now, kPatternDate));
  EXPECT_EQ(Text(kMessageViewPlaces.time), " 10:02 AM ");
  EXPECT_EQ(Attr(6, 37), kReverseAttr);
  EXPECT_EQ(Attr(7, 49), kReverseAttr);

  const std::string prompt = std::string(14, ' ') + " A ccept   M odify  or   C ancel   " +
                             " ■ "_cp + std::string(12, ' ');
  EXPECT_EQ(Text(kFormPlaces.choicePrompt), prompt);
  EXPECT_EQ(Attr(kFormPlaces.choicePrompt), kBrightWhiteOnCyanAttr);
  EXPECT_EQ(Attr(25, 24), kReverseAttr);
  EXPECT_EQ(Attr(25, 34), kReverseAttr);
  EXPECT_EQ(Attr(25, 48), kReverseAttr);
  EXPECT_EQ(Attr(kFormPlaces.choiceEcho), 0xF0);  // blinking black on white
  EXPECT_EQ(Attr(25, 72), kBrightWhiteOnCyanAttr);
  EXPECT_FALSE(screen.cursor().visible);
}

TEST_F(TakeMessageTest, EnterOnTheFirstItemEndsTheVisitWithNothingWritten) {
  Open();
  const auto before = temp.FileBytes();
  host.Enter();
  EXPECT_TRUE(Take());
  EXPECT_EQ(temp.FileBytes(), before);
  EXPECT_EQ(desk->newMessageCount(), 0);
}

TEST_F(TakeMessageTest, TwoMessagesInOneVisitEachWithTheStampOfItsOwnForm) {
  Open();
  Fill({"ann smith", "acme", "desk 4", "please call", "", "yes"});
  host.Key("A", 90);  // the second form is drawn at 10:01:30
  Fill({"bob", "", "", "", ""});
  host.Key("a");
  host.Enter();  // the third form's first item ends the visit
  EXPECT_TRUE(Take());

  EXPECT_EQ(temp.Header().LastRecord(), 3);
  EXPECT_EQ(desk->header().LastRecord(), 3);
  EXPECT_EQ(desk->newMessageCount(), 2);
  const DateSerial start = MakeDateSerial(2026, 12, 20, 10, 0, 0);
  EXPECT_DOUBLE_EQ(temp.Message(2).Stamp(), start);
  EXPECT_DOUBLE_EQ(temp.Message(3).Stamp(), start + 90.0 / 86400.0);
  EXPECT_EQ(temp.Message(2).Status(), kStatusNew);
  EXPECT_EQ(temp.Message(3).Status(), kStatusNew);

  const std::vector<std::string> first = {"Ann Smith", "Acme", "Desk 4", "please call", "", "",
                                          "Yes"};
  for (ItemNumber n : kItemNumbers) {
    EXPECT_EQ(StoredItem(2, n), first[n.index()]) << "item " << n.number();
  }
  EXPECT_EQ(StoredItem(3, 1), "Bob");
  for (ItemNumber n : kItemNumbers) {
    if (n != 1) {
      EXPECT_EQ(StoredItem(3, n), "") << "item " << n.number();
    }
  }
  // Items are stored scrambled, never as typed.
  EXPECT_EQ(temp.Message(2).Item(1).substr(0, 9), TextScrambler::Scramble("Ann Smith"));
}

TEST_F(TakeMessageTest, MessageLinesAreOfferedOnlyAfterANonEmptyLine) {
  struct Case {
    std::vector<std::string> lines;  // typed for items 4, 5, 6 as far as offered
    std::string item4, item5, item6;
  };
  const std::vector<Case> cases = {
      {{""}, "", "", ""},
      {{"one", ""}, "one", "", ""},
      {{"one", "two", "three"}, "one", "two", "three"},
  };
  Open();
  for (const Case& c : cases) {
    Fill({"Ann", "", ""});
    Fill(c.lines);
    Fill({"77"});
    host.Key("A");
  }
  host.Enter();
  EXPECT_TRUE(Take());
  ASSERT_EQ(temp.Header().LastRecord(), 4);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const int r = static_cast<int>(i) + 2;
    SCOPED_TRACE(r);
    EXPECT_EQ(StoredItem(r, 4), cases[i].item4);
    EXPECT_EQ(StoredItem(r, 5), cases[i].item5);
    EXPECT_EQ(StoredItem(r, 6), cases[i].item6);
    EXPECT_EQ(StoredItem(r, 7), "77");  // item 7 got its own keys
  }
}

TEST_F(TakeMessageTest, BlanksInTheFirstItemKeepTheFormOpenAndAreStoredAsABlankField) {
  Open();
  Fill({"   ", "", "", "", ""});
  host.Key("A");
  host.Enter();
  EXPECT_TRUE(Take());
  ASSERT_EQ(temp.Header().LastRecord(), 2);
  EXPECT_EQ(temp.Message(2).Item(1), std::string(30, ' '));
}

TEST_F(TakeMessageTest, ChoiceKeysActInLowerCaseAndOtherKeysAskAgain) {
  Open();
  Fill({"Ann", "", "", "", ""});
  host.Key("x").Key("m").Key("0").Key("a");  // a wrong key, modify, accept
  Fill({"Bob", "", "", "", ""});
  host.Key("c");  // the second message is cancelled
  EXPECT_TRUE(Take());
  EXPECT_EQ(temp.Header().LastRecord(), 2);
  EXPECT_EQ(StoredItem(2, 1), "Ann");
  EXPECT_EQ(desk->newMessageCount(), 1);
}

TEST_F(TakeMessageTest, AWrongChoiceKeyIsEchoedOverTheCue) {
  Open();
  Fill({"Ann", "", "", "", ""});
  host.Key("x");
  host.SetIdleLimit(0.5);  // stop inside the one-second pause
  EXPECT_FALSE(Take());
  EXPECT_EQ(Text(kFormPlaces.choiceEcho), "X");
  EXPECT_EQ(Attr(kFormPlaces.choiceEcho), kReverseAttr);
}

TEST_F(TakeMessageTest, ModifyLoopShowsMarkersAndEchoesAWrongItem) {
  Open();
  Fill({"Ann", "", "", "", ""});
  host.Key("M").Key("8");
  host.SetIdleLimit(0.5);
  EXPECT_FALSE(Take());

  const std::vector<std::pair<int, int>> markers = {{10, 12}, {11, 12}, {12, 12}, {15, 4},
                                                    {16, 4},  {17, 4},  {20, 53}};
  for (int n = 1; n <= 7; ++n) {
    const auto [row, column] = markers[n - 1];
    EXPECT_EQ(Text(row, column, 3), "[" + std::to_string(n) + "]");
    EXPECT_EQ(Attr(row, column + 1), kBrightWhiteOnBlueAttr);
  }
  EXPECT_EQ(Text(kFormPlaces.whichItem), "       Which Item (0 to 7)     8    ");
  EXPECT_EQ(Attr(kFormPlaces.whichItemEcho), kReverseAttr);
}

TEST_F(TakeMessageTest, ModifyingAnItemRetypesItAndLeavesTheOthers) {
  Open();
  Fill({"Ann", "Acme", "Desk 4", "first line", "second line", "third line", "77"});
  host.Key("M");
  host.Key("8");               // not an item: asked again
  host.Key("4").Enter();       // line 4 emptied; line 5 does not move up
  host.Key("2").Type("bob").Enter();
  host.Key("1").Enter();       // item 1 may be emptied here
  host.Enter();                // Enter ends the loop like "0"
  host.Key("A");
  host.Enter();
  EXPECT_TRUE(Take());

  ASSERT_EQ(temp.Header().LastRecord(), 2);
  const std::vector<std::string> expected = {"", "Bob", "Desk 4", "", "second line",
                                             "third line", "77"};
  for (ItemNumber n : kItemNumbers) {
    EXPECT_EQ(StoredItem(2, n), expected[n.index()]) << "item " << n.number();
  }
}

// A message the file cannot take: told on row 25, not counted, the file as
// it was, and the visitor back at the choice prompt.
struct RefusalCase {
  const char* name;
  bool fullFile;  // else: the file is open for reading only
  const char* reason;
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class RefusedMessageTest : public TakeMessageTest,
                           public ::testing::WithParamInterface<RefusalCase> {
 protected:
  void SetUp() override {
    if (GetParam().fullFile) {
      HeaderRecord h = temp.Header();
      h.SetLastRecord(MessageFile::kMaxLastRecord);
      std::vector<std::uint8_t> bytes(
          static_cast<std::size_t>(MessageFile::kMaxLastRecord) * kRecordSize, 'x');
      std::copy(h.bytes.begin(), h.bytes.end(), bytes.begin());
      temp.SetFileBytes(bytes);
    }
    Open(!GetParam().fullFile);
    before = temp.FileBytes();
    Fill({"Ann", "", "", "Call me", "", ""});
    host.Key("A");
  }
  std::vector<std::uint8_t> before;
};

TEST_P(RefusedMessageTest, TheNoticeIsShownOnRow25) {
  host.SetIdleLimit(1);  // stop inside the two-second hold
  EXPECT_FALSE(Take());
  const std::string lead = " Not stored: NIXO.DB: ";
  const std::string row = screen.RowText(25);
  EXPECT_EQ(row.substr(0, lead.size()), lead);
  EXPECT_NE(row.find(GetParam().reason), std::string::npos) << row;
  EXPECT_EQ(Attr(25, 1), kBrightWhiteOnCyanAttr);
  EXPECT_EQ(Attr(25, 80), kBrightWhiteOnCyanAttr);
  EXPECT_EQ(ItemText(1, 3), "Ann");  // the form did not scroll
  // One line that fits, the reason whole (the fault table's test has them all).
  EXPECT_EQ(row.back(), ' ');
}

TEST_P(RefusedMessageTest, TheNoticeIsWipedAfterTheHold) {
  host.SetIdleLimit(3);  // at the choice prompt again
  EXPECT_FALSE(Take());
  const std::string row = screen.RowText(25);
  EXPECT_EQ(row.find("stored"), std::string::npos) << row;
  EXPECT_EQ(Text(25, 1, 8), std::string(8, ' ')) << "what the picture showed before";
  EXPECT_EQ(Text(25, 26, 5), "ccept");
}

TEST_P(RefusedMessageTest, TheVisitorCanCancelAndNothingIsHarmed) {
  host.Key("C", 3);  // after the hold, at the choice prompt again
  EXPECT_TRUE(Take());
  EXPECT_EQ(temp.FileBytes(), before);
  EXPECT_EQ(desk->newMessageCount(), 0);
  EXPECT_EQ(desk->header().LastRecord(), temp.Header().LastRecord());
}

INSTANTIATE_TEST_SUITE_P(Store, RefusedMessageTest,
                         ::testing::Values(RefusalCase{"FullFile", true, "the file is full: 32766 messages, the most it holds"},
                                           RefusalCase{"ReadOnly", false, "the file is open for reading only"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A message whose record or header the file does not take: the header goes
// back and the record is cut off, so that the main screen (the header in
// memory), nixo-read and NIXOMON (the file) all count what is stored, and
// the next message takes the same record.
struct StoreFaultCase {
  const char* name;
  std::vector<FailingStep> faults;
  std::string told;  // how row 25 begins
  // The header could not go back: the record stays, and the file's header,
  // which the copy in memory is then taken from, may count it.
  bool recordLeft = false;
  bool counted = false;
};
void PrintTo(const StoreFaultCase& c, std::ostream* os) { *os << c.name; }

class StoreFaultTest : public TakeMessageTest,
                       public ::testing::WithParamInterface<StoreFaultCase> {};

TEST_P(StoreFaultTest, TheVisitorIsToldAndEveryCountAgreesWithTheFile) {
  const StoreFaultCase& c = GetParam();
  Open();
  const std::vector<std::uint8_t> before = temp.FileBytes();
  faults.Fail(c.faults);
  Fill({"Ann", "", "", "Call me", "", ""});
  host.Key("A");
  host.SetIdleLimit(1);  // stop inside the two-second hold
  EXPECT_FALSE(Take());
  const std::string row = screen.RowText(25);
  EXPECT_EQ(row.substr(0, c.told.size() + 1), " " + c.told) << row;

  const std::vector<std::uint8_t> after = temp.FileBytes();
  EXPECT_EQ(after.size(), before.size() + (c.recordLeft ? kRecordSize : 0));
  EXPECT_TRUE(std::equal(before.begin() + kRecordSize, before.end(), after.begin() + kRecordSize));
  const int counted = c.counted ? 1 : 0;
  EXPECT_EQ(temp.Header().LastRecord(), 1 + counted);
  EXPECT_EQ(desk->header().bytes, temp.Header().bytes);
  EXPECT_EQ(NewMessagesInFile(), counted);
  if (c.counted) {
    EXPECT_EQ(StoredItem(2, 1), "Ann");
  }

  // The disk is well again: the next message follows what the file counts,
  // and the file ends with it.
  host.SetIdleLimit(30);
  Fill({"Bob", "", "", "", ""});
  host.Key("A").Enter();
  EXPECT_TRUE(Take());
  EXPECT_EQ(temp.Header().LastRecord(), 2 + counted);
  EXPECT_EQ(temp.FileBytes().size(), static_cast<std::size_t>(2 + counted) * kRecordSize);
  EXPECT_EQ(StoredItem(2 + counted, 1), "Bob");
}

using S = FileStep;
INSTANTIATE_TEST_SUITE_P(
    Faults, StoreFaultTest,
    ::testing::Values(
        StoreFaultCase{"RecordSync", {{S::kSync, 1, 1, EIO}},
                       "Not stored: "},
        StoreFaultCase{"HeaderWrite", {{S::kHeaderWrite, 1, 1, ENOSPC}},
                       "Not stored: "},
        StoreFaultCase{"HeaderSync", {{S::kSync, 2, 2, EIO}},
                       "Not stored: "},
        StoreFaultCase{"HeaderSyncAndItsUndoSync", {{S::kSync, 2, 3, EIO}},
                       "Message may have been stored: NIXO.DB: Input/output error", true},
        StoreFaultCase{"HeaderSyncAndItsUndoWrite",
                       {{S::kSync, 2, 2, EIO}, {S::kHeaderWrite, 2, 2, EROFS}},
                       "Message may have been stored: NIXO.DB: Input/output error", true,
                       true}),
    [](const auto& info) { return std::string(info.param.name); });

class MonoTakeMessageTest : public TakeMessageTest {
 protected:
  MonoTakeMessageTest() : TakeMessageTest(DeskOptions{.colour = false}) {}
};

TEST_F(MonoTakeMessageTest, PromptAndMarkersAreBold) {
  Open();
  Fill({"Ann", "", "", "", ""});
  host.Key("M");
  EXPECT_FALSE(Take());
  EXPECT_EQ(Attr(25, 23), kBoldAttr);
  EXPECT_EQ(Attr(10, 13), kBoldAttr);
  EXPECT_EQ(Attr(6, 37), kReverseAttr);
}

}  // namespace
}  // namespace nixo::testing
