#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>

#include "outward/message_facts.h"
#include "dos/cp437.h"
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

TEST(FactsOfMessage, TextsInUtf8WithoutControlsAndTheLinesJoined) {
  MessageRecord m;
  const char* const items[8] = {"", "Ann\nBcc: x\a", "Caf\x82", "", "", "second line", "", "Yes"};
  for (int n = 1; n <= 7; ++n) m.SetItem(n, TextScrambler::Scramble(items[n]));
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
