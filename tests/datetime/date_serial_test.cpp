/*
 * Checks dates kept as a count of days from 30 December 1899, with the time of day as the
 * fraction. MakeDateSerial builds most of the inputs, and FormatDateSerial turns them into text
 * that is compared with fixed tables or with the C library's calendar. The tests share no state,
 * and only the one on the current time depends on the machine's clock.
 */
#include "datetime/date_serial.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

namespace nixo {
namespace {

TEST(DateSerial, WorkedValues) {
  EXPECT_DOUBLE_EQ(MakeDateSerial(1899, 12, 30), 0.0);
  EXPECT_DOUBLE_EQ(MakeDateSerial(1899, 12, 31), 1.0);
  EXPECT_DOUBLE_EQ(MakeDateSerial(1900, 1, 1, 6, 0, 0), 2.25);
  // 545 / 1440 has no exact binary form, unlike the quarter day above, so this one needs a
  // tolerance.
  EXPECT_NEAR(MakeDateSerial(1900, 1, 1, 9, 5, 0), 2.0 + 545.0 / 1440.0, 1e-12);
  // There is no 29 February 1900.
  EXPECT_DOUBLE_EQ(MakeDateSerial(1900, 2, 28), 60.0);
  EXPECT_DOUBLE_EQ(MakeDateSerial(1900, 3, 1), 61.0);
  // 2000 divides by 400 and so has a 29 February, which makes the gap two days.
  EXPECT_DOUBLE_EQ(MakeDateSerial(2000, 3, 1) - MakeDateSerial(2000, 2, 28), 2.0);
}

struct FormatCase {
  DateSerial value;
  const char* bottom;
  const char* date;
  const char* time;
};

TEST(FormatDateSerial, ThreePatterns) {
  const FormatCase cases[] = {
      {MakeDateSerial(1900, 1, 1, 9, 5), "9:05AM Monday  January 1, 1900 ", " Mon.   Jan. 1 ",
       " 09:05 AM "},
      {MakeDateSerial(1993, 12, 15, 13, 40), "1:40PM Wednesday  December 15, 1993 ",
       " Wed.   Dec. 15 ", " 01:40 PM "},
      {0.0, "12:00AM Saturday  December 30, 1899 ", " Sat.   Dec. 30 ", " 12:00 AM "},
      {MakeDateSerial(2026, 12, 20, 0, 30), "12:30AM Sunday  December 20, 2026 ",
       " Sun.   Dec. 20 ", " 12:30 AM "},
      {MakeDateSerial(2026, 12, 20, 12, 0), "12:00PM Sunday  December 20, 2026 ",
       " Sun.   Dec. 20 ", " 12:00 PM "},
      {MakeDateSerial(2026, 12, 20, 23, 59), "11:59PM Sunday  December 20, 2026 ",
       " Sun.   Dec. 20 ", " 11:59 PM "},
      // Minutes are never rounded up.
      {MakeDateSerial(1900, 1, 1, 9, 5, 59), "9:05AM Monday  January 1, 1900 ",
       " Mon.   Jan. 1 ", " 09:05 AM "},
      // Half a second is added before splitting.
      {2.999999, "12:00AM Tuesday  January 2, 1900 ", " Tue.   Jan. 2 ", " 12:00 AM "},
      {MakeDateSerial(1900, 2, 28), "12:00AM Wednesday  February 28, 1900 ", " Wed.   Feb. 28 ",
       " 12:00 AM "},
      {MakeDateSerial(1900, 3, 1), "12:00AM Thursday  March 1, 1900 ", " Thu.   Mar. 1 ",
       " 12:00 AM "},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.bottom);
    EXPECT_EQ(FormatDateSerial(c.value, kPatternBottomLine), c.bottom);
    EXPECT_EQ(FormatDateSerial(c.value, kPatternDate), c.date);
    EXPECT_EQ(FormatDateSerial(c.value, kPatternTime), c.time);
  }
}

// The C library's own calendar (gmtime_r, whose years reach far beyond any
// clock's), day by day over the years around 1900 and 2000, and in long
// strides out to the farthest day a stored date shows: weekday, month, day
// and year agree, and each date within four-digit years makes its day again.
TEST(FormatDateSerial, EveryDateAgreesWithTheCLibrarysCalendar) {
  constexpr long kDaysBeforeTheUnixEpoch = 25569;  // 30 December 1899 to 1 January 1970
  std::vector<long> days;
  for (long n = -800; n <= 800; ++n) days.push_back(n);
  for (long n = 36000; n <= 37500; ++n) days.push_back(n);
  // The stride leaves 3 when divided by 7, so successive samples fall on different weekdays.
  for (long n = -100000000; n <= 100000000; n += 99991) days.push_back(n);
  for (const long n : days) {
    // Day 0 becomes -25569 * 86400 = -2209161600 seconds, which is below the 32-bit range, so long
    // and time_t must be wider.
    const std::time_t seconds = (n - kDaysBeforeTheUnixEpoch) * 86400L;
    std::tm t{};
    ASSERT_NE(gmtime_r(&seconds, &t), nullptr) << n;
    char names[64];
    // The day of the month is appended separately below, because %d would pad it to two digits.
    ASSERT_GT(std::strftime(names, sizeof names, "%A %B ", &t), 0u);
    const long year = t.tm_year + 1900L;
    const std::string expected =
        names + std::to_string(t.tm_mday) + " " + std::to_string(year);
    ASSERT_EQ(FormatDateSerial(static_cast<double>(n), "dddd mmmm d yyyy"), expected) << n;
    if (year >= 1 && year <= 9999) {
      ASSERT_EQ(MakeDateSerial(static_cast<int>(year), t.tm_mon + 1, t.tm_mday), n) << expected;
    }
  }
}

TEST(FormatDateSerial, ValueJustBelowASecondShowsThatSecondsMinute) {
  // 09:05:59.9996 is 09:06:00 once the half second is added.
  const DateSerial v = MakeDateSerial(1900, 1, 1, 9, 6) - 0.0004 / 86400.0;
  EXPECT_EQ(FormatDateSerial(v, kPatternTime), " 09:06 AM ");
}

// The interval crosses midnight, and the sign is positive when the first argument is the later
// one.
TEST(ElapsedMinutes, NinetySeconds) {
  const DateSerial a = MakeDateSerial(2026, 12, 20, 23, 59, 0);
  const DateSerial b = MakeDateSerial(2026, 12, 21, 0, 0, 30);
  EXPECT_NEAR(ElapsedMinutes(b, a), 1.5, 1e-6);
  EXPECT_NEAR(ElapsedMinutes(a, b), -1.5, 1e-6);
}

TEST(CurrentDateSerial, WholeSecondsOfLocalTime) {
  const DateSerial now = CurrentDateSerial();
  const double seconds = now * 86400.0;
  // Present-day serials are above 32768, where a double still resolves less than a microsecond, so
  // a fraction of a second in the clock reading would show here.
  EXPECT_NEAR(seconds, std::round(seconds), 1e-3);
  EXPECT_GT(now, MakeDateSerial(2020, 1, 1));
}

}  // namespace
}  // namespace nixo

namespace nixo {
namespace {

// Converting NaN or a huge double to an integer is undefined in C++, so such values need a defined
// day first. NaN shows midnight and infinity shows day 0, while finite values beyond 100000000
// days either way show the date at that limit.
TEST(FormatDateSerial, ValuesNoClockGivesStillShowAsADate) {
  EXPECT_EQ(FormatDateSerial(std::nan(""), kPatternTime), " 12:00 AM ");
  EXPECT_EQ(FormatDateSerial(std::numeric_limits<double>::infinity(), kPatternDate),
            FormatDateSerial(0, kPatternDate));
  EXPECT_EQ(FormatDateSerial(1e300, kPatternDate), FormatDateSerial(1e8, kPatternDate));
  EXPECT_EQ(FormatDateSerial(-1e300, kPatternDate), FormatDateSerial(-1e8, kPatternDate));
}

}  // namespace
}  // namespace nixo
