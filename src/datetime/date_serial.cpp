/*
 * Converts between calendar dates and day counts with a fraction, and writes such a count out
 * through a pattern. MakeDateSerial is the way in, also for the machine's clock, whose broken-down
 * local time passes through DateSerialFromTm. FormatDateSerial is the way out: Split takes the
 * value apart into whole parts, with DateOf finding the date, and the pattern is then read once
 * from left to right. No time zone is kept in a value, and seconds are never shown.
 */
#include "datetime/date_serial.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <ctime>

namespace nixo {
namespace {

// Sunday first, as std::chrono's c_encoding counts weekdays from 0.
constexpr const char* kWeekdays[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                      "Thursday", "Friday", "Saturday"};
constexpr const char* kMonths[12] = {"January", "February", "March",     "April",
                                     "May",     "June",     "July",      "August",
                                     "September", "October", "November", "December"};

using std::chrono::days;
using std::chrono::sys_days;
using std::chrono::year_month_day;

// Day 0, so 31 December 1899 is day 1 and 1 January 1900 is day 2.
constexpr sys_days kEpoch{std::chrono::year{1899} / std::chrono::December / 30};

// The Gregorian calendar repeats every 400 years, its weekdays too: a day is
// taken into the 400 years from the clock's epoch on, where std::chrono's
// years reach, and the cycles it was moved by are added back to its year.
constexpr long kDaysPer400Years = 146097;
// Days from the epoch to 1 January 1970, where std::chrono counts from: 25569.
constexpr long kEpochToCycle = (sys_days{} - kEpoch).count();

// Month and day count from 1, weekday from 0. The year is a long because it can lie far outside
// std::chrono's range.
struct Parts {
  long year;
  int month, day, weekday, hour, minute;
};

// The date and weekday of day `dayNumber` (0 is the epoch), at midnight.
Parts DateOf(long dayNumber) {
  const long fromCycle = dayNumber - kEpochToCycle;
  long cycles = fromCycle / kDaysPer400Years;
  // Division rounds towards zero, so a negative remainder needs one cycle less. Day 0 gives
  // -25569, cycles becomes -1, and day 120528 falls in 2299; adding -400 years gives 1899.
  if (fromCycle % kDaysPer400Years < 0) --cycles;
  const sys_days day{days{fromCycle - cycles * kDaysPer400Years}};
  const year_month_day date{day};
  Parts p{};
  p.year = static_cast<int>(date.year()) + cycles * 400;
  p.month = static_cast<int>(static_cast<unsigned>(date.month()));
  p.day = static_cast<int>(static_cast<unsigned>(date.day()));
  p.weekday = static_cast<int>(std::chrono::weekday{day}.c_encoding());
  return p;
}

// Values no clock gives (a damaged file's) still show as some date: not a
// number counts as 0, and the day number is held to some 270,000 years either
// side, where every step below stays exact in whole numbers.
constexpr double kFarthestDay = 1e8;

Parts Split(DateSerial value) {
  if (!std::isfinite(value)) value = 0;
  value = std::clamp(value, -kFarthestDay, kFarthestDay);
  // Half a second makes up for fractions that binary holds slightly too small, which would
  // otherwise show the minute before. A value in whole seconds stays on its day: 23:59:59 does not
  // reach midnight.
  value += 0.5 / 86400.0;
  // Rounding down, not towards zero, keeps the time of day positive: -0.25 is day -1 with 0.75
  // left, 18:00 on 29 December 1899.
  const double dayNumber = std::floor(value);
  Parts p = DateOf(static_cast<long>(dayNumber));
  double rest = (value - dayNumber) * 24.0;
  p.hour = static_cast<int>(rest);
  rest = (rest - p.hour) * 60.0;
  p.minute = static_cast<int>(rest);
  // Keeps both in range should a product above round up.
  if (p.hour > 23) p.hour = 23;
  if (p.minute > 59) p.minute = 59;
  return p;
}

bool StartsWith(std::string_view s, std::size_t at, std::string_view token) {
  // `at` must not exceed the size, or the unsigned difference wraps. Case is ignored, so "Dddd"
  // and "dddd" are one token.
  if (s.size() - at < token.size()) return false;
  for (std::size_t i = 0; i < token.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(s[at + i])) !=
        std::tolower(static_cast<unsigned char>(token[i]))) {
      return false;
    }
  }
  return true;
}

// For 0 to 99 only: 7 gives "07".
std::string TwoDigits(int n) {
  return std::string(1, static_cast<char>('0' + n / 10)) + static_cast<char>('0' + n % 10);
}

}  // namespace

DateSerial MakeDateSerial(int year, int month, int day, int hour, int minute, int second) {
  // The month must be 1 to 12. A day past the month's end runs on into the next one.
  const year_month_day date{std::chrono::year{year}, std::chrono::month(month),
                            std::chrono::day(day)};
  const long count = (sys_days{date} - kEpoch).count();
  // 1 January 1900 at 18:00 is 2 + 18/24 = 2.75.
  return static_cast<double>(count) +
         (hour + (minute + second / 60.0) / 60.0) / 24.0;
}

DateSerial DateSerialFromTm(const std::tm& t) {
  // tm counts years from 1900 and months from 0. A leap second, 60, is held at 59 so that it does
  // not spill into the next minute.
  return MakeDateSerial(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min,
                        t.tm_sec > 59 ? 59 : t.tm_sec);
}

DateSerial CurrentDateSerial() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::tm local{};
  localtime_r(&now.tv_sec, &local);
  return DateSerialFromTm(local);
}

// A day has 1440 minutes, so a difference of 0.25 is 360. The result is negative when `later`
// comes first.
double ElapsedMinutes(DateSerial later, DateSerial earlier) { return (later - earlier) * 1440.0; }

std::string FormatDateSerial(DateSerial value, std::string_view pattern) {
  const Parts p = Split(value);
  // An AM/PM token anywhere puts the hours on the 12-hour clock.
  bool twelveHour = false;
  // Looked for ahead of the main pass, because the hour is usually written before the token is
  // met.
  for (std::size_t i = 0; i + 5 <= pattern.size(); ++i) {
    if (StartsWith(pattern, i, "am/pm")) twelveHour = true;
  }
  // On the 12-hour clock 0 and 12 both show as 12, and 13 as 1.
  const int hour = twelveHour ? (p.hour % 12 == 0 ? 12 : p.hour % 12) : p.hour;

  std::string out;
  bool afterHour = false;
  std::size_t i = 0;
  // Longer tokens are tried before their own beginnings ("hh" before "h", "mmmm" before "mmm"), or
  // the short one would match first. With 1.5, " hh:mm AM/PM " gives " 12:00 PM ".
  while (i < pattern.size()) {
    const char c = pattern[i];
    // The character after a backslash is copied even if it would start a token. A backslash at the
    // very end is copied itself.
    if (c == '\\' && i + 1 < pattern.size()) {
      out += pattern[i + 1];
      i += 2;
    } else if (StartsWith(pattern, i, "am/pm")) {
      // Copied out of the pattern, so its upper or lower case is kept.
      out += std::string(p.hour < 12 ? pattern.substr(i, 2) : pattern.substr(i + 3, 2));
      i += 5;
    } else if (StartsWith(pattern, i, "hh")) {
      out += TwoDigits(hour);
      afterHour = true;
      i += 2;
    } else if (StartsWith(pattern, i, "h")) {
      out += std::to_string(hour);
      afterHour = true;
      // "mm" means minutes only once after an hour; "mmm" and "mmmm" remain the month even there.
      i += 1;
    } else if (afterHour && StartsWith(pattern, i, "mm") && !StartsWith(pattern, i, "mmm")) {
      out += TwoDigits(p.minute);
      afterHour = false;
      i += 2;
    } else if (StartsWith(pattern, i, "mmmm")) {
      out += kMonths[p.month - 1];
      i += 4;
    } else if (StartsWith(pattern, i, "mmm")) {
      out += std::string(kMonths[p.month - 1]).substr(0, 3);
      i += 3;
    } else if (StartsWith(pattern, i, "dddd")) {
      out += kWeekdays[p.weekday];
      i += 4;
    } else if (StartsWith(pattern, i, "ddd")) {
      out += std::string(kWeekdays[p.weekday]).substr(0, 3);
      i += 3;
    } else if (StartsWith(pattern, i, "d")) {
      out += std::to_string(p.day);
      i += 1;
    } else if (StartsWith(pattern, i, "yyyy")) {
      out += std::to_string(p.year);
      i += 4;
    } else {
      // Everything else stands for itself, also an "mm" with no hour before it.
      out += c;
      i += 1;
    }
  }
  return out;
}

}  // namespace nixo
