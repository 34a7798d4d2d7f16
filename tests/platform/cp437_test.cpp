/*
 * Checks the code page 437 conversions against each other over the whole byte range, and against
 * known glyphs and texts, including input that has to be refused.
 */
#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

namespace nixo {
namespace {

TEST(Cp437, EveryByteHasItsOwnGlyphAndComesBack) {
  std::set<char32_t> glyphs;
  // Starts at 1 because byte 0 shares its blank with byte 32 and could not come back as itself.
  for (int b = 1; b < 256; ++b) {
    const char32_t glyph = Cp437ToUnicode(static_cast<std::uint8_t>(b));
    EXPECT_EQ(UnicodeToCp437(glyph), b) << "byte " << b;
    glyphs.insert(glyph);
  }
  EXPECT_EQ(glyphs.size(), 255u);  // no two bytes share a glyph
  // Byte 0 shows as a blank and so reads back as one.
  EXPECT_EQ(Cp437ToUnicode(0), U' ');

  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(Utf8ToCp437(Cp437ToUtf8(all)), all);
}

TEST(Cp437, ControlCodesShowAsGlyphsNeverRaw) {
  const struct {
    std::uint8_t byte;
    char32_t glyph;
  } kGlyphs[] = {{1, U'☺'}, {7, U'•'}, {10, U'◙'}, {13, U'♪'}, {27, U'←'}, {31, U'▼'}, {127, U'⌂'}};
  for (const auto& g : kGlyphs) EXPECT_EQ(Cp437ToUnicode(g.byte), g.glyph) << int(g.byte);
  for (int b = 1; b < 32; ++b) EXPECT_GE(Cp437ToUnicode(static_cast<std::uint8_t>(b)), 0x80u) << b;
  // Bytes of a multi-byte UTF-8 character are 0x80 or more, so only a control code passed through
  // raw would fail here.
  for (unsigned char c : Cp437ToUtf8(std::string("\x1b[0m\x07\x7f", 6))) {
    EXPECT_TRUE(c >= 0x20 && c != 0x7f) << int(c);
  }
}

TEST(Cp437, TextsBothWays) {
  EXPECT_EQ("╔═╗ ■ é½ß"_cp, "\xc9\xcd\xbb \xfe \x82\xab\xe1");
  EXPECT_EQ(Cp437ToUtf8("\xc9\xcd\xbb \xfe"), "╔═╗ ■");
  // The euro sign has no place in the code page; the next text breaks off after a lead byte.
  EXPECT_THROW(Utf8ToCp437("price €5"), std::invalid_argument);
  EXPECT_THROW(Utf8ToCp437("\xc3"), std::invalid_argument);
  EXPECT_THROW(Utf8ToCp437("\xed\xa0\x80"), std::invalid_argument);  // a surrogate
}

}  // namespace
}  // namespace nixo
