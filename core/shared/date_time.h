// The program's date-time: days since 30 December 1899 as a double, the fraction being the time
// of day, in local time. Helpers to and from Unix time and system time, and text patterns.
#pragma once

#include <cstdint>
#include <string>

namespace tw {

using TDateTime = double;

// 1970-01-01 00:00 as a date-time.
constexpr TDateTime kUnixEpochDateTime = 25569.0;

// A Unix time (UTC seconds and nanoseconds) as a local date-time.
TDateTime DateTimeFromUnix(int64_t seconds, uint32_t nanoseconds = 0);
// A local date-time as Unix time (UTC), rounded to the microsecond.
void UnixFromDateTime(TDateTime value, int64_t& seconds, uint32_t& nanoseconds);
// The current local time.
TDateTime NowDateTime();

// The local UTC offset in seconds at the given Unix time (cached; safe from any thread).
int32_t LocalUtcOffset(int64_t unixSeconds);

struct TDateTimeParts {
  int Year = 1899, Month = 12, Day = 30;
  int Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
  int DayOfWeek = 0;  // 0 Sunday .. 6 Saturday
};
TDateTimeParts DecodeDateTime(TDateTime value);
TDateTime EncodeDateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                         int millisecond = 0);

// Formats with the usual date-time pattern letters: yyyy yy mmmm mmm mm m dddd ddd dd d hh h nn n
// ss s zzz z, "ddddd" the short date (yyyy-mm-dd here), text in quotes copied. Month and day
// names are English and fixed, so names made from them are always the same length.
std::string FormatDateTime(const std::string& pattern, TDateTime value);

}  // namespace tw
