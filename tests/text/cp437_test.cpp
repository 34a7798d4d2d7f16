#include "text/cp437.h"

#include <gtest/gtest.h>

#include <set>

#include "fault/fault.h"

namespace nixo {
namespace {

TEST(Cp437, EveryByteHasItsOwnGlyphAndComesBack) {
  std::set<char32_t> glyphs;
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
  for (unsigned char c : Cp437ToUtf8(std::string("\x1b[0m\x07\x7f", 6))) {
    EXPECT_TRUE(c >= 0x20 && c != 0x7f) << int(c);
  }
}

TEST(Cp437, TextsBothWays) {
  EXPECT_EQ("╔═╗ ■ é½ß"_cp, "\xc9\xcd\xbb \xfe \x82\xab\xe1");
  EXPECT_EQ(Cp437ToUtf8("\xc9\xcd\xbb \xfe"), "╔═╗ ■");
  EXPECT_EQ(Utf8ToCp437("price €5"), std::nullopt);
  EXPECT_EQ(Utf8ToCp437("\xc3"), std::nullopt);
  EXPECT_EQ(Utf8ToCp437("\xed\xa0\x80"), std::nullopt);  // a surrogate
}

// For a terminal that takes only 7-bit bytes: every glyph has a printable
// ASCII stand-in, and the line and box glyphs a letter of the VT100
// line-drawing set.
TEST(Cp437, SevenBitStandInsForEveryGlyph) {
  const std::string kLineDrawingSet = "`afghjklmnopqrstuvwxyz{|}~+,-.0";
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE("byte " + std::to_string(b));
    const auto byte = static_cast<std::uint8_t>(b);
    const auto ascii = static_cast<unsigned char>(Cp437ToAscii(byte));
    EXPECT_TRUE(ascii >= 0x20 && ascii < 0x7F) << int(ascii);
    if (b >= 0x20 && b < 0x7F) {
      EXPECT_EQ(ascii, b);
    }
    const char letter = Cp437LineDrawing(byte);
    if (letter != '\0') {
      EXPECT_NE(kLineDrawingSet.find(letter), std::string::npos) << letter;
    }
  }
  EXPECT_EQ(Cp437ToAscii("é■½ ▒Ñ"_cp), "e*/ #N");
  std::string lines;
  for (char c : "▒═║╔╗╚╝┼─│█"_cp) lines += Cp437LineDrawing(static_cast<std::uint8_t>(c));
  EXPECT_EQ(lines, "aqxlkmjnqx0");
  EXPECT_EQ(Cp437LineDrawing("A"_cp[0]), '\0');
  EXPECT_EQ(Cp437LineDrawing("■"_cp[0]), '\0');
}

}  // namespace
}  // namespace nixo
