// Points in time as the data file keeps them: days since 30 December 1899 with
// the time of day as the fraction, and the three patterns they are shown in.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace nixo {

using DateSerial = double;

// The display patterns in use.
inline constexpr std::string_view kPatternBottomLine = "h:mmAM/PM Dddd  Mmmm d, yyyy ";
inline constexpr std::string_view kPatternDate = " Ddd\\.   Mmm\\. d ";
inline constexpr std::string_view kPatternTime = " hh:mm AM/PM ";

// The serial of a calendar date and time of day (Gregorian calendar).
DateSerial MakeDateSerial(int year, int month, int day, int hour = 0, int minute = 0,
                          int second = 0);

// The serial of a broken-down local time, whole seconds.
DateSerial DateSerialFromTm(const std::tm& local);

// The local date and time of the machine's clock, whole seconds.
DateSerial CurrentDateSerial();

// (later - earlier) x 1440, not rounded.
double ElapsedMinutes(DateSerial later, DateSerial earlier);

// `value` shown through `pattern` (one of the three patterns above, or any
// pattern made of the same tokens).
std::string FormatDateSerial(DateSerial value, std::string_view pattern);

}  // namespace nixo
