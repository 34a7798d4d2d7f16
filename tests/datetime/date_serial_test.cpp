#include "datetime/date_serial.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace nixo {
namespace {

TEST(DateSerial, WorkedValues) {
  EXPECT_DOUBLE_EQ(MakeDateSerial(1899, 12, 30), 0.0);
  EXPECT_DOUBLE_EQ(MakeDateSerial(1899, 12, 31), 1.0);
  EXPECT_DOUBLE_EQ(MakeDateSerial(1900, 1, 1, 6, 0, 0), 2.25);
  EXPECT_NEAR(MakeDateSerial(1900, 1, 1, 9, 5, 0), 2.0 + 545.0 / 1440.0, 1e-12);
  // There is no 29 February 1900.
  EXPECT_DOUBLE_EQ(MakeDateSerial(1900, 2, 28), 60.0);
  EXPECT_DOUBLE_EQ(MakeDateSerial(1900, 3, 1), 61.0);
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

TEST(FormatDateSerial, ValueJustBelowASecondShowsThatSecondsMinute) {
  // 09:05:59.9996 is 09:06:00 once the half second is added.
  const DateSerial v = MakeDateSerial(1900, 1, 1, 9, 6) - 0.0004 / 86400.0;
  EXPECT_EQ(FormatDateSerial(v, kPatternTime), " 09:06 AM ");
}

TEST(ElapsedMinutes, NinetySeconds) {
  const DateSerial a = MakeDateSerial(2026, 12, 20, 23, 59, 0);
  const DateSerial b = MakeDateSerial(2026, 12, 21, 0, 0, 30);
  EXPECT_NEAR(ElapsedMinutes(b, a), 1.5, 1e-6);
  EXPECT_NEAR(ElapsedMinutes(a, b), -1.5, 1e-6);
}

TEST(CurrentDateSerial, WholeSecondsOfLocalTime) {
  const DateSerial now = CurrentDateSerial();
  const double seconds = now * 86400.0;
  EXPECT_NEAR(seconds, std::round(seconds), 1e-3);
  EXPECT_GT(now, MakeDateSerial(2020, 1, 1));
}

}  // namespace
}  // namespace nixo

namespace nixo {
namespace {

TEST(FormatDateSerial, ValuesNoClockGivesStillShowAsADate) {
  EXPECT_EQ(FormatDateSerial(std::nan(""), kPatternTime), " 12:00 AM ");
  EXPECT_EQ(FormatDateSerial(std::numeric_limits<double>::infinity(), kPatternDate),
            FormatDateSerial(0, kPatternDate));
  EXPECT_EQ(FormatDateSerial(1e300, kPatternDate), FormatDateSerial(1e8, kPatternDate));
  EXPECT_EQ(FormatDateSerial(-1e300, kPatternDate), FormatDateSerial(-1e8, kPatternDate));
}

}  // namespace
}  // namespace nixo
