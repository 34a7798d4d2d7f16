#include "store/text_scrambler.h"

#include <gtest/gtest.h>

#include <string>

#include "store/records.h"

namespace nixo {
namespace {

TEST(TextScramblerTest, ScrambleDropsTrailingBlanksAndShiftsEachCharacter) {
  struct Case {
    std::string plain, scrambled;
  } cases[] = {
      {"AB", "BC"},    {"AB  ", "BC"},   {"", ""},          {"   ", ""},
      {" A", "!B"},    {"a b", "b!c"},   {"\xFE", "\xFF"},  {"Zz ", "[{"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TextScrambler::Scramble(c.plain), c.scrambled) << '"' << c.plain << '"';
    EXPECT_EQ(TextScrambler::Unscramble(c.scrambled), TrimRight(c.plain));
  }
}

TEST(TextScramblerTest, UnscrambleOfAStoredFieldGivesTheTextWithoutPadding) {
  HeaderRecord h;
  h.SetOwnerName(TextScrambler::Scramble("Anne"));
  ASSERT_EQ(h.OwnerName().size(), 30u);
  EXPECT_EQ(TextScrambler::Unscramble(h.OwnerName()), "Anne");

  // An empty text is stored as blanks and comes back empty.
  h.SetOwnerName(TextScrambler::Scramble("   "));
  EXPECT_EQ(h.OwnerName(), std::string(30, ' '));
  EXPECT_EQ(TextScrambler::Unscramble(h.OwnerName()), "");
}

TEST(TextScramblerTest, EveryStorableCharacterSurvivesAFieldEvenAtTheEnd) {
  for (int ch = 0; ch <= 255; ++ch) {
    const auto c = static_cast<unsigned char>(ch);
    EXPECT_EQ(TextScrambler::CanStore(c), ch >= 32 && ch <= 254) << ch;
    if (!TextScrambler::CanStore(c)) continue;
    // The character last in the text and the field padded after it: a
    // scrambled blank would be cut off by Unscramble.
    const std::string text = "x" + std::string(1, static_cast<char>(c));
    MessageRecord m;
    m.SetItem(7, TextScrambler::Scramble(text));
    const std::string scrambled = TrimRight(m.Item(7));
    ASSERT_EQ(scrambled.size(), TrimRight(text).size()) << ch;
    EXPECT_EQ(scrambled.find(' '), std::string::npos) << ch;
    EXPECT_EQ(TextScrambler::Unscramble(m.Item(7)), TrimRight(text)) << ch;
  }
}

}  // namespace
}  // namespace nixo
