/*
 * Checks how header and message records are laid out in a fixed-size byte array, and how their
 * numbers, flags, item numbers and blank-padded text convert. The layout tests are table-driven:
 * HeaderCases and MessageCases build FieldCase rows, and CheckField runs a row's setter on a
 * filled record, compares the record byte by byte, then runs its getter on the same bytes. The
 * remaining tests exercise conversions directly, without the tables.
 */
#include "store/records.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace nixo {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A field is stored at exactly its bytes: filling the record with 0xAA first
// shows any byte written outside the field, and the expected bytes show the
// encoding (little-endian numbers, blank padding, truncation).
struct FieldCase {
  std::string name;
  int offset;
  // Takes raw bytes rather than a record, so header and message fields can share one checking
  // function.
  std::function<void(RecordBytes&)> set;
  Bytes expected;
  std::function<bool(const RecordBytes&)> readsBack;
};

// The resize does both jobs: a short value gains blanks and a long one loses its tail. "Ann" at
// width 20 becomes 3 letters and 17 blanks, while 40 letters at width 20 keep the first 20.
Bytes Text(std::string_view value, int width) {
  Bytes b(value.begin(), value.end());
  b.resize(static_cast<std::size_t>(width), ' ');
  return b;
}

std::string TextOf(const Bytes& b) { return std::string(b.begin(), b.end()); }

template <class Record, class Setter, class Value>
std::function<void(RecordBytes&)> Set(Setter setter, Value value) {
  // Captures by copy because the returned function outlives the locals of the function that builds
  // the table, such as longText.
  return [=](RecordBytes& bytes) {
    Record r{bytes};
    (r.*setter)(value);
    // The whole record is copied in and back out, so bytes the setter leaves alone still hold the
    // caller's fill.
    bytes = r.bytes;
  };
}

template <class Record, class Getter, class Value>
std::function<bool(const RecordBytes&)> Reads(Getter getter, Value value) {
  // The comparison is exact, so an expected text must include the padding blanks that the getter
  // returns.
  return [=](const RecordBytes& bytes) { return (Record{bytes}.*getter)() == value; };
}

const Bytes kMinusOne = {0xFF, 0xFF};
// Two's complement in 16 bits: 65536 - 5 = 65531 = 0xFFFB, low byte first.
const Bytes kMinusFive = {0xFB, 0xFF};
const Bytes k0x1234 = {0x34, 0x12};
// 1.5 and 45000.25 as IEEE 754 doubles, least significant byte first.
const Bytes kOnePointFive = {0, 0, 0, 0, 0, 0, 0xF8, 0x3F};
const Bytes k45000_25 = {0, 0, 0, 0, 0x08, 0xF9, 0xE5, 0x40};

std::vector<FieldCase> HeaderCases() {
  using H = HeaderRecord;
  // Longer than the 20- and 25-byte fields it is stored in, so those rows exercise truncation.
  const std::string longText(40, 'x');
  // Offsets are written out as numbers, which pins the stored layout: moving a field in the record
  // makes its row fail. A new field is checked only once it has a row.
  return {
      {"LastRecord", 8, Set<H>(&H::SetLastRecord, std::int16_t{0x1234}), k0x1234,
       Reads<H>(&H::LastRecord, std::int16_t{0x1234})},
      {"PrimaryPassword", 10, Set<H>(&H::SetPrimaryPassword, "Ann"), Text("Ann", 20),
       Reads<H>(&H::PrimaryPassword, "Ann" + std::string(17, ' '))},
      {"AlternatePassword", 30, Set<H>(&H::SetAlternatePassword, longText), Text(longText, 20),
       Reads<H>(&H::AlternatePassword, std::string(20, 'x'))},
      {"AccessFailed", 50, Set<H>(&H::SetAccessFailedWord, std::int16_t{-1}), kMinusOne,
       Reads<H>(&H::AccessFailedWord, std::int16_t{-1})},
      {"AccessTime", 52, Set<H>(&H::SetAccessTime, 45000.25), k45000_25,
       Reads<H>(&H::AccessTime, 45000.25)},
      {"NoticeWhere", 60, Set<H>(&H::SetNoticeWhere, "Ann"), Text("Ann", 30),
       Reads<H>(&H::NoticeWhere, "Ann" + std::string(27, ' '))},
      {"NoticeReturn", 90, Set<H>(&H::SetNoticeReturn, longText), Text(longText, 25),
       Reads<H>(&H::NoticeReturn, std::string(25, 'x'))},
      {"SignedOut", 115, Set<H>(&H::SetSignedOutWord, std::int16_t{-1}), kMinusOne,
       Reads<H>(&H::SignedOutWord, std::int16_t{-1})},
      {"OwnerName", 160, Set<H>(&H::SetOwnerName, ""), Text("", 30),
       Reads<H>(&H::OwnerName, std::string(30, ' '))},
      {"PrevFailureTime", 192, Set<H>(&H::SetPrevFailureTime, 1.5), kOnePointFive,
       Reads<H>(&H::PrevFailureTime, 1.5)},
      {"LastFailureTime", 200, Set<H>(&H::SetLastFailureTime, 45000.25), k45000_25,
       Reads<H>(&H::LastFailureTime, 45000.25)},
      {"ColorDisplay", 208, Set<H>(&H::SetColorDisplay, std::int16_t{-5}), kMinusFive,
       Reads<H>(&H::ColorDisplay, std::int16_t{-5})},
  };
}

std::vector<FieldCase> MessageCases() {
  using M = MessageRecord;
  std::vector<FieldCase> cases = {
      {"Stamp", 0, Set<M>(&M::SetStamp, 45000.25), k45000_25, Reads<M>(&M::Stamp, 45000.25)},
      {"Status", 302, Set<M>(&M::SetStatus, 'D'), Bytes{'D'}, Reads<M>(&M::Status, 'D')},
  };
  // Items 1 to 7, in order.
  const int offsets[7] = {8, 38, 68, 98, 164, 230, 296};
  // Each item starts where the one before it ends: 8 + 30 = 38, and so on to 296 + 6 = 302, the
  // offset of Status. Changing one width therefore shifts what follows.
  const int widths[7] = {30, 30, 30, 66, 66, 66, 6};
  for (ItemNumber n : kItemNumbers) {
    // Odd items get a short value (padded), even ones a long one (cut).
    const std::string value = n.number() % 2 == 1 ? "Ann" : std::string(70, 'y');
    // The lambdas are written out because SetItem and Item also take the item number, which Set
    // and Reads have no way to pass.
    cases.push_back({"Item" + std::to_string(n.number()), offsets[n.index()],
                     [=](RecordBytes& bytes) {
                       MessageRecord m{bytes};
                       m.SetItem(n, value);
                       bytes = m.bytes;
                     },
                     Text(value, widths[n.index()]),
                     [=](const RecordBytes& bytes) {
                       return MessageRecord{bytes}.Item(n) ==
                              TextOf(Text(value, widths[n.index()]));
                     }});
  }
  return cases;
}

void CheckField(const FieldCase& c) {
  // Names the field in a failure message, since all rows fail at the same source lines.
  SCOPED_TRACE(c.name);
  RecordBytes bytes;
  bytes.fill(0xAA);
  c.set(bytes);
  for (int i = 0; i < kRecordSize; ++i) {
    const bool inField = i >= c.offset && i < c.offset + static_cast<int>(c.expected.size());
    // For LastRecord at offset 8, byte 8 must be 0x34 and byte 9 0x12, while bytes 7 and 10 must
    // still be 0xAA. No expected value contains 0xAA, so a field byte left unwritten shows up too.
    const std::uint8_t want = inField ? c.expected[static_cast<std::size_t>(i - c.offset)] : 0xAA;
    // A mismatch leaves only this function: the read-back is skipped for that field, and the
    // caller's loop goes on to the next one.
    ASSERT_EQ(bytes[static_cast<std::size_t>(i)], want) << "byte " << i;
  }
  EXPECT_TRUE(c.readsBack(bytes));
}

TEST(RecordsTest, EveryHeaderFieldIsStoredAtItsOffsetAndNowhereElse) {
  for (const FieldCase& c : HeaderCases()) CheckField(c);
}

TEST(RecordsTest, EveryMessageFieldIsStoredAtItsOffsetAndNowhereElse) {
  for (const FieldCase& c : MessageCases()) CheckField(c);
}

// Words other than -1 and 0 come from files written elsewhere: NIXO and
// NIXOMON read the sign-out differently, a lockout counts for any of them.
// A number worked out while running is an item only from 1 to 7, and item
// n stands at n - 1 in a table of the seven.
TEST(RecordsTest, ItemNumbersRunFromOneToSeven) {
  for (int n : {-1, 0, 8, 100}) EXPECT_FALSE(ItemNumber::Of(n)) << n;
  for (int n = 1; n <= 7; ++n) {
    const std::optional<ItemNumber> item = ItemNumber::Of(n);
    // Must stop the test here, because the lines below dereference the optional.
    ASSERT_TRUE(item) << n;
    EXPECT_EQ(item->number(), n);
    EXPECT_EQ(item->index(), static_cast<std::size_t>(n - 1));
    EXPECT_EQ(kItemNumbers[item->index()], *item);
  }
}

TEST(RecordsTest, BooleanWordsReadAsEachProgramTakesThem) {
  struct Case {
    std::int16_t word;
    bool forNixo, forMonitor;
  } cases[] = {{-1, true, true}, {0, false, false}, {1, false, true}, {-32768, false, true}};
  for (const Case& c : cases) {
    HeaderRecord h;
    h.SetSignedOutWord(c.word);
    h.SetAccessFailedWord(c.word);
    EXPECT_EQ(h.SignedOutForNixo(), c.forNixo) << c.word;
    EXPECT_EQ(h.SignedOutForMonitor(), c.forMonitor) << c.word;
    EXPECT_EQ(h.AccessFailed(), c.word != 0) << c.word;
  }
  // In the other direction, setting a flag writes just two words: -1 for true and 0 for false.
  HeaderRecord h;
  h.SetSignedOut(true);
  h.SetAccessFailed(true);
  EXPECT_EQ(h.SignedOutWord(), -1);
  EXPECT_EQ(h.AccessFailedWord(), -1);
  h.SetSignedOut(false);
  h.SetAccessFailed(false);
  EXPECT_EQ(h.SignedOutWord(), 0);
  EXPECT_EQ(h.AccessFailedWord(), 0);
}

TEST(RecordsTest, IntegersReadLittleEndianAcrossTheWholeRange) {
  struct Case {
    std::uint8_t lo, hi;
    std::int16_t value;
  } cases[] = {{0x00, 0x00, 0}, {0x01, 0x00, 1}, {0xFF, 0x7F, 32767},
               {0x00, 0x80, -32768}, {0xFF, 0xFF, -1}, {0x00, 0x01, 256}};
  for (const Case& c : cases) {
    RecordBytes r{};
    r[8] = c.lo;
    r[9] = c.hi;
    EXPECT_EQ(GetInteger(r, 8), c.value);
    // A second, zeroed record keeps the write check independent of the bytes placed for the read.
    RecordBytes w{};
    SetInteger(w, 8, c.value);
    EXPECT_EQ(w[8], c.lo);
    EXPECT_EQ(w[9], c.hi);
  }
}

TEST(RecordsTest, TrimRightRemovesOnlyTrailingBlanks) {
  struct Case {
    // Only the blank character counts as padding: a final tab or 0xFF byte stays, as do leading
    // and inner blanks.
    std::string in, out;
  } cases[] = {{"", ""}, {"   ", ""}, {"Ann", "Ann"}, {"Ann   ", "Ann"},
               {"  Ann", "  Ann"}, {"a b ", "a b"}, {"a\t", "a\t"}, {"a\xFF", "a\xFF"}};
  for (const Case& c : cases) EXPECT_EQ(TrimRight(c.in), c.out) << '"' << c.in << '"';
}

}  // namespace
}  // namespace nixo
