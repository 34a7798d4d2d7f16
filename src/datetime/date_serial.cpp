#include "datetime/date_serial.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <ctime>

namespace nixo {
namespace {

constexpr const char* kWeekdays[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                      "Thursday", "Friday", "Saturday"};
constexpr const char* kMonths[12] = {"January", "February", "March",     "April",
                                     "May",     "June",     "July",      "August",
                                     "September", "October", "November", "December"};

// Days from 1 March of year 0 of the proleptic Gregorian calendar (a civil
// day count), so leap days fall at the end of each counted year.
constexpr long DaysFromCivil(long y, int m, int d) {
  y -= m <= 2 ? 1 : 0;
  const long era = (y >= 0 ? y : y - 399) / 400;
  const long yoe = y - era * 400;
  const long doy = (153L * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe;
}

void CivilFromDays(long z, long& y, int& m, int& d) {
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const long doe = z - era * 146097;
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = yoe + era * 400 + (m <= 2 ? 1 : 0);
}

constexpr long kEpoch = DaysFromCivil(1899, 12, 30);

struct Parts {
  long year;
  int month, day, weekday, hour, minute;
};

// Values no clock gives (a damaged file's) still show as some date: not a
// number counts as 0, and the day number is held to some 270,000 years either
// side, where every step below stays exact in whole numbers.
constexpr double kFarthestDay = 1e8;

Parts Split(DateSerial value) {
  if (!std::isfinite(value)) value = 0;
  value = std::clamp(value, -kFarthestDay, kFarthestDay);
  value += 0.5 / 86400.0;
  const double dayNumber = std::floor(value);
  Parts p{};
  const long n = static_cast<long>(dayNumber);
  CivilFromDays(n + kEpoch, p.year, p.month, p.day);
  p.weekday = static_cast<int>(((n + 6) % 7 + 7) % 7);
  double rest = (value - dayNumber) * 24.0;
  p.hour = static_cast<int>(rest);
  rest = (rest - p.hour) * 60.0;
  p.minute = static_cast<int>(rest);
  if (p.hour > 23) p.hour = 23;
  if (p.minute > 59) p.minute = 59;
  return p;
}

bool StartsWith(std::string_view s, std::size_t at, std::string_view token) {
  if (s.size() - at < token.size()) return false;
  for (std::size_t i = 0; i < token.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(s[at + i])) !=
        std::tolower(static_cast<unsigned char>(token[i]))) {
      return false;
    }
  }
  return true;
}

std::string TwoDigits(int n) {
  return std::string(1, static_cast<char>('0' + n / 10)) + static_cast<char>('0' + n % 10);
}

}  // namespace

DateSerial MakeDateSerial(int year, int month, int day, int hour, int minute, int second) {
  const long days = DaysFromCivil(year, month, day) - kEpoch;
  return static_cast<double>(days) +
         (hour + (minute + second / 60.0) / 60.0) / 24.0;
}

DateSerial DateSerialFromTm(const std::tm& t) {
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

double ElapsedMinutes(DateSerial later, DateSerial earlier) { return (later - earlier) * 1440.0; }

std::string FormatDateSerial(DateSerial value, std::string_view pattern) {
  const Parts p = Split(value);
  // An AM/PM token anywhere puts the hours on the 12-hour clock.
  bool twelveHour = false;
  for (std::size_t i = 0; i + 5 <= pattern.size(); ++i) {
    if (StartsWith(pattern, i, "am/pm")) twelveHour = true;
  }
  const int hour = twelveHour ? (p.hour % 12 == 0 ? 12 : p.hour % 12) : p.hour;

  std::string out;
  bool afterHour = false;
  std::size_t i = 0;
  while (i < pattern.size()) {
    const char c = pattern[i];
    if (c == '\\' && i + 1 < pattern.size()) {
      out += pattern[i + 1];
      i += 2;
    } else if (StartsWith(pattern, i, "am/pm")) {
      out += std::string(p.hour < 12 ? pattern.substr(i, 2) : pattern.substr(i + 3, 2));
      i += 5;
    } else if (StartsWith(pattern, i, "hh")) {
      out += TwoDigits(hour);
      afterHour = true;
      i += 2;
    } else if (StartsWith(pattern, i, "h")) {
      out += std::to_string(hour);
      afterHour = true;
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
      out += c;
      i += 1;
    }
  }
  return out;
}

}  // namespace nixo
