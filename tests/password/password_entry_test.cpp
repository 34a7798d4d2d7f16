// The one rule by which every password entry takes its keys, NIXO's box and
// nixo-setup's terminal prompt alike.
#include "password/password_entry.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace nixo {
namespace {

using Taken = PasswordEntry::Taken;

TEST(PasswordEntryTake, EachKeyAddsItsCharactersAsACapitalAndCounts) {
  struct Case {
    const char* what;
    Key key;
    std::string added;
  };
  const std::vector<Case> cases = {
      {"a small letter is its capital", Key::Typed('q'), "Q"},
      {"a capital stays", Key::Typed('Q'), "Q"},
      {"a letter of code page 437 past ASCII stays", Key::Typed('\x84'), "\x84"},
      {"Backspace is the character 8, no edit", Key::kBackspace, "\b"},
      {"Esc is the character 27", Key::kEsc, "\x1b"},
      {"a cursor key is 0 and its scan code", Key::kUp, std::string("\0H", 2)},
      {"a key without characters adds none", Key::kDeskChanged, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PasswordEntry entry;
    entry.Append("X");
    EXPECT_EQ(entry.Take(c.key), Taken::kAdded);
    EXPECT_EQ(entry.View(), "X" + c.added);
    EXPECT_EQ(entry.Keys(), 1);
  }
}

TEST(PasswordEntryTake, EnterOrTheTwentiethKeyCompletesTheEntry) {
  PasswordEntry entry;
  EXPECT_EQ(entry.Take(Key::Typed('a')), Taken::kAdded);
  EXPECT_EQ(entry.Take(Key::kEnter), Taken::kEnded);
  EXPECT_EQ(entry.View(), "A");
  EXPECT_EQ(entry.Keys(), 1);

  // Starting over, every key counts toward the 20, with or without characters.
  entry.Wipe();
  EXPECT_EQ(entry.Keys(), 0);
  EXPECT_EQ(entry.Take(Key::kDeskChanged), Taken::kAdded);
  for (int n = 2; n < PasswordEntry::kMaxKeys; ++n) {
    ASSERT_EQ(entry.Take(Key::Typed('b')), Taken::kAdded) << n;
  }
  EXPECT_EQ(entry.Take(Key::Typed('c')), Taken::kFilled);
  EXPECT_EQ(entry.View(), std::string(18, 'B') + "C");
  // A complete entry takes nothing more.
  EXPECT_EQ(entry.Take(Key::Typed('d')), Taken::kFilled);
  EXPECT_EQ(entry.View(), std::string(18, 'B') + "C");
  EXPECT_EQ(entry.Keys(), PasswordEntry::kMaxKeys);
}

}  // namespace
}  // namespace nixo
