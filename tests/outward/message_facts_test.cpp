#include <gtest/gtest.h>
#include <iconv.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <random>
#include <string>

#include "outward/message_facts.h"
#include "text/cp437.h"
#include "store/text_scrambler.h"

namespace nixo {
namespace {

TEST(IsoLocalTime, WholeSecondsWithTheOffsetTheZoneHadThen) {
  const struct {
    const char* zone;
    DateSerial value;
    const char* iso;
  } cases[] = {
      {"XYZ-5:30", MakeDateSerial(2026, 12, 20, 10, 0, 0), "2026-12-20T10:00:00+05:30"},
      {"EST5", MakeDateSerial(2026, 3, 1, 23, 59, 59), "2026-03-01T23:59:59-05:00"},
      // Summer and winter time of one zone.
      {"CET-1CEST,M3.5.0,M10.5.0/3", MakeDateSerial(2026, 7, 1, 12, 0, 0),
       "2026-07-01T12:00:00+02:00"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", MakeDateSerial(2026, 1, 1, 12, 0, 0),
       "2026-01-01T12:00:00+01:00"},
      // A hair below midnight is the next day; a field never set is the epoch.
      {"UTC0", 2.999999, "1900-01-02T00:00:00+00:00"},
      {"UTC0", 0, "1899-12-30T00:00:00+00:00"},
      {"UTC0", std::numeric_limits<double>::quiet_NaN(), "1899-12-30T00:00:00+00:00"},
  };
  for (const auto& c : cases) {
    ::setenv("TZ", c.zone, 1);
    ::tzset();
    EXPECT_EQ(IsoLocalTime(c.value), c.iso) << c.zone;
  }
}

TEST(JsonString, EscapesQuotesBackslashesAndControlsAndKeepsUtf8) {
  EXPECT_EQ(JsonString("a\"b\\c\nd\te\x7f" "é■"), "\"a\\\"b\\\\c\\nd\\u0009e\\u007fé■\"");
  EXPECT_EQ(JsonObject({{"n", "1"}, {"s", JsonString("x")}}), "{\"n\":1,\"s\":\"x\"}");
}

// True when `text` is UTF-8 by the C library's own decoder (which refuses
// overlong forms, surrogates and anything past U+10FFFF).
bool ValidUtf8(const std::string& text) {
  iconv_t cd = ::iconv_open("UTF-32LE", "UTF-8");
  std::string in = text;
  std::string out(text.size() * 4 + 4, '\0');
  char* from = in.data();
  char* to = out.data();
  std::size_t left = in.size(), room = out.size();
  const bool ok = ::iconv(cd, &from, &left, &to, &room) != static_cast<std::size_t>(-1) && left == 0;
  ::iconv_close(cd);
  return ok;
}

TEST(JsonString, BytesThatAreNotUtf8BecomeTheReplacementCharacter) {
  const struct {
    const char* in;
    const char* json;
  } cases[] = {
      {"a\x80" "b", "\"a\uFFFDb\""},                // a lone continuation byte
      {"\xE2\x82" "x", "\"\uFFFDx\""},             // a character cut short: one U+FFFD
      {"\xC0\xAF", "\"\uFFFD\uFFFD\""},           // an overlong "/"
      {"\xED\xA0\x80", "\"\uFFFD\uFFFD\uFFFD\""},  // a surrogate
      {"\xF4\x90\x80\x80", "\"\uFFFD\uFFFD\uFFFD\uFFFD\""},  // past U+10FFFF
      {"\xFF\xF0\x9F\x98\x80", "\"\uFFFD\U0001F600\""},  // the next character survives
      {"/tmp/\x1B]2;x\a\x1B[2J", "\"/tmp/\\u001b]2;x\\u0007\\u001b[2J\""},
      {"\xC2\x85\xC2\xA0", "\"\\u0085\xC2\xA0\""},  // C1 escaped, a no-break space kept
  };
  for (const auto& c : cases) EXPECT_EQ(JsonString(c.in), c.json) << c.in;
}

TEST(JsonString, EveryByteAndEveryPairOfBytesGiveValidUtf8WithNoControlCharacters) {
  std::mt19937 random(20261220);
  std::vector<std::string> texts;
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) texts.push_back({static_cast<char>(a), static_cast<char>(b)});
  }
  for (int i = 0; i < 2000; ++i) {
    std::string t(random() % 12, '\0');
    for (char& c : t) c = static_cast<char>(random());
    texts.push_back(t);
  }
  for (const std::string& t : texts) {
    const std::string json = JsonString(t);
    ASSERT_TRUE(ValidUtf8(json)) << ::testing::PrintToString(t);
    for (std::size_t i = 0; i < json.size(); ++i) {
      const auto c = static_cast<unsigned char>(json[i]);
      const bool c1 = c == 0xC2 && static_cast<unsigned char>(json[i + 1]) < 0xA0;
      ASSERT_TRUE(c >= 0x20 && c != 0x7F && !c1) << ::testing::PrintToString(t);
    }
  }
}

TEST(FactsOfMessage, TextsInUtf8WithoutControlsAndTheLinesJoined) {
  MessageRecord m;
  const char* const items[7] = {"Ann\nBcc: x\a", "Caf\x82", "", "", "second line", "", "Yes"};
  for (ItemNumber n : kItemNumbers) m.SetItem(n, TextScrambler::Scramble(items[n.index()]));
  const MessageFacts f = FactsOfMessage(m);
  // A newline stored in an item is its glyph, never a line of its own.
  EXPECT_EQ(f.from, "Ann◙Bcc: x•");
  EXPECT_EQ(f.company, "Café");
  EXPECT_EQ(f.phone, "");
  // Leading empty lines stay, trailing ones go.
  EXPECT_EQ(f.message, "\nsecond line");
  EXPECT_EQ(f.urgent, "Yes");
}

}  // namespace
}  // namespace nixo
