#include "screen/key.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>

#include "key_print.h"

namespace nixo {
namespace {

constexpr Key kHostsOwn[] = {Key::kNone, Key::kDeskChanged, Key::kPasteBegin, Key::kPasteEnd};

// No typed byte and no scan code is one of the host's own keys: a visitor
// typing 0xFE, or a terminal sending any sequence, cannot pass for the desk
// changing or a paste beginning.
TEST(Key, NoTypedByteOrScanCodeForgesTheHostsOwn) {
  for (int b = 0; b < 256; ++b) {
    const char byte = static_cast<char>(b);
    const Key typed = Key::Typed(byte);
    const Key extended = Key::Extended(byte);
    SCOPED_TRACE(b);
    EXPECT_TRUE(typed.IsTyped());
    EXPECT_EQ(typed.Char(), byte);
    EXPECT_EQ(typed.Bytes(), std::string_view(&byte, 1));
    EXPECT_EQ(typed, byte);
    EXPECT_FALSE(extended.IsTyped());
    EXPECT_EQ(extended.Bytes(), std::string(1, '\0') + byte);
    EXPECT_NE(extended, '\0') << "a key without a character is no typed 0";
    EXPECT_NE(typed, extended);
    for (Key own : kHostsOwn) {
      EXPECT_NE(typed, own);
      EXPECT_NE(extended, own);
    }
  }
  for (Key own : kHostsOwn) EXPECT_TRUE(own.Bytes().empty());
  EXPECT_NE(Key::kDeskChanged, Key::kPasteBegin);
  EXPECT_NE(Key::kPasteBegin, Key::kPasteEnd);
}

// The named keys are the bytes the PC hands over, which is also what a
// password holds of them.
TEST(Key, NamedKeysAreThePcKeyboardsBytes) {
  const struct {
    Key key;
    std::string bytes;
  } kNamed[] = {
      {Key::kEnter, "\r"},
      {Key::kEsc, "\x1b"},
      {Key::kBackspace, "\b"},
      {Key::kTab, "\t"},
      {Key::kHome, std::string("\0G", 2)},
      {Key::kUp, std::string("\0H", 2)},
      {Key::kPgUp, std::string("\0I", 2)},
      {Key::kLeft, std::string("\0K", 2)},
      {Key::kRight, std::string("\0M", 2)},
      {Key::kEnd, std::string("\0O", 2)},
      {Key::kDown, std::string("\0P", 2)},
      {Key::kPgDn, std::string("\0Q", 2)},
      {Key::kIns, std::string("\0R", 2)},
      {Key::kDel, std::string("\0S", 2)},
      {Key::Function(1), std::string("\0;", 2)},
      {Key::Function(10), std::string("\0D", 2)},
  };
  for (const auto& n : kNamed) {
    SCOPED_TRACE(n.bytes);
    EXPECT_EQ(n.key.Bytes(), n.bytes);
    EXPECT_EQ(n.key.Char(), n.bytes.size() == 1 ? n.bytes[0] : '\0');
  }
  EXPECT_TRUE(Key().IsNone());
  Key wiped = Key::kUp;
  std::memset(static_cast<void*>(&wiped), 0, sizeof wiped);
  EXPECT_TRUE(wiped.IsNone()) << "a key wiped in place is no key";
}

// Only a to z change case (and A to Z back); code page 437's accented
// letters, the neighbours of the letters and keys without a character stay.
TEST(Key, UpperAndLowerTouchOnlyAsciiLetters) {
  const struct {
    Key key, upper, lower;
  } kCases[] = {
      {Key::Typed('a'), Key::Typed('A'), Key::Typed('a')},
      {Key::Typed('z'), Key::Typed('Z'), Key::Typed('z')},
      {Key::Typed('A'), Key::Typed('A'), Key::Typed('a')},
      {Key::Typed('Z'), Key::Typed('Z'), Key::Typed('z')},
      {Key::Typed('`'), Key::Typed('`'), Key::Typed('`')},
      {Key::Typed('{'), Key::Typed('{'), Key::Typed('{')},
      {Key::Typed('@'), Key::Typed('@'), Key::Typed('@')},
      {Key::Typed('['), Key::Typed('['), Key::Typed('[')},
      {Key::Typed('\x82'), Key::Typed('\x82'), Key::Typed('\x82')},  // é
      {Key::Typed('\x90'), Key::Typed('\x90'), Key::Typed('\x90')},  // É
      {Key::kEnter, Key::kEnter, Key::kEnter},
      {Key::Extended('a'), Key::Extended('a'), Key::Extended('a')},
      {Key::Extended('A'), Key::Extended('A'), Key::Extended('A')},
      {Key::kDeskChanged, Key::kDeskChanged, Key::kDeskChanged},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::PrintToString(c.key));
    EXPECT_EQ(c.key.Upper(), c.upper);
    EXPECT_EQ(c.key.Lower(), c.lower);
  }
}

TEST(Key, DigitsAreTheTypedDigitsOnly) {
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    const char byte = static_cast<char>(b);
    EXPECT_EQ(Key::Typed(byte).IsDigit(), b >= '0' && b <= '9');
    EXPECT_FALSE(Key::Extended(byte).IsDigit());
  }
}

}  // namespace
}  // namespace nixo
