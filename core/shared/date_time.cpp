/*
 * Converts the program's local date-time doubles to and from Unix time, splits them into calendar
 * fields and formats them with pattern letters. Every conversion from UTC goes through
 * LocalUtcOffset, which caches the offset that localtime_r reports for each quarter hour in a
 * small lock-free table shared by all threads. Calendar arithmetic counts days from 1970-01-01,
 * and the constant 25569 moves between that count and the date-time's day numbers.
 */
#include "core/shared/date_time.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>

namespace tw {

namespace {

constexpr int64_t kSecondsPerDay = 86400;

// Days since 1970-01-01 from a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // January and February count as months of the previous year, so each leap day falls at the end
  // of a counted year.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(y + (month <= 2));
}

// The offset is cached per quarter hour (every time zone changes its offset on such a boundary).
struct TOffsetCacheEntry {
  // INT64_MIN marks an empty slot, or one that is being rewritten.
  std::atomic<int64_t> Bucket{INT64_MIN};
  std::atomic<int32_t> Offset{0};
};
constexpr int kOffsetCacheSize = 64;
TOffsetCacheEntry gOffsetCache[kOffsetCacheSize];

const char* const kMonthShort[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kMonthLong[] = {"January",   "February", "March",    "April",
                                  "May",       "June",     "July",     "August",
                                  "September", "October",  "November", "December"};
const char* const kDayShort[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kDayLong[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                "Thursday", "Friday", "Saturday"};

void AppendNumber(std::string& out, int value, int width) {
  std::string digits = std::to_string(value);
  if (static_cast<int>(digits.size()) < width) out.append(width - digits.size(), '0');
  out += digits;
}

}  // namespace

int32_t LocalUtcOffset(int64_t unixSeconds) {
  // Floor division keeps times before 1970 in the right quarter hour. For example, -1 falls in
  // bucket -1, not 0.
  int64_t bucket = unixSeconds >= 0 ? unixSeconds / 900 : (unixSeconds - 899) / 900;
  // Slot is the bucket modulo 64, so one slot holds one quarter hour at a time and a clash just
  // looks the offset up again.
  TOffsetCacheEntry& e = gOffsetCache[static_cast<uint64_t>(bucket) % kOffsetCacheSize];
  // Offset first, bucket second: a reader that sees the bucket sees its offset.
  if (e.Bucket.load(std::memory_order_acquire) == bucket) {
    int32_t off = e.Offset.load(std::memory_order_relaxed);
    // The second read checks that no writer replaced the entry between the two loads.
    if (e.Bucket.load(std::memory_order_acquire) == bucket) return off;
  }
  time_t t = static_cast<time_t>(bucket * 900);
  struct tm tmv {};
  localtime_r(&t, &tmv);
  int32_t off = static_cast<int32_t>(tmv.tm_gmtoff);
  // Marking the slot empty before changing the offset keeps readers from pairing the old bucket
  // with the new offset.
  e.Bucket.store(INT64_MIN, std::memory_order_release);
  e.Offset.store(off, std::memory_order_relaxed);
  e.Bucket.store(bucket, std::memory_order_release);
  return off;
}

TDateTime DateTimeFromUnix(int64_t seconds, uint32_t nanoseconds) {
  // Worked out in extended precision and rounded once, so that UnixFromDateTime gives back the
  // same microsecond (a date-time double of our era resolves about 0.6 microseconds).
  int64_t local = seconds + LocalUtcOffset(seconds);
  // For example, seconds 0 with an offset of 3600 gives 3600 / 86400 days, which is about
  // 25569.0417.
  long double days = (static_cast<long double>(local) + nanoseconds * 1e-9L) / kSecondsPerDay;
  return static_cast<double>(kUnixEpochDateTime + days);
}

void UnixFromDateTime(TDateTime value, int64_t& seconds, uint32_t& nanoseconds) {
  long double localSeconds =
      (static_cast<long double>(value) - kUnixEpochDateTime) * kSecondsPerDay;
  int64_t micros = static_cast<int64_t>(std::llroundl(localSeconds * 1e6L));
  // Floor division, so a time before 1970 keeps a fraction between 0 and 999999.
  int64_t localSec = micros >= 0 ? micros / 1000000 : (micros - 999999) / 1000000;
  int64_t frac = micros - localSec * 1000000;
  // Local to UTC: guess with the offset at the local reading, then correct once.
  int64_t utc = localSec - LocalUtcOffset(localSec);
  // Corrects the first guess with the offset at that guess, which matters when the local reading
  // and UTC lie on different sides of an offset change.
  utc = localSec - LocalUtcOffset(utc);
  seconds = utc;
  nanoseconds = static_cast<uint32_t>(frac * 1000);
}

TDateTime NowDateTime() {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
  return DateTimeFromUnix(ns / 1000000000, static_cast<uint32_t>(ns % 1000000000));
}

TDateTimeParts DecodeDateTime(TDateTime value) {
  TDateTimeParts p;
  // NaN and infinity give the default parts, 30 December 1899 at midnight.
  if (!std::isfinite(value)) return p;
  double days = std::floor(value);
  int64_t ms = std::llround((value - days) * 86400000.0);
  int64_t day = static_cast<int64_t>(days);
  // Rounding can reach a full day, for example at 23:59:59.9996. That carries over into the next
  // day rather than showing hour 24.
  if (ms >= 86400000) {
    ms -= 86400000;
    ++day;
  }
  int64_t unixDay = day - 25569;
  CivilFromDays(unixDay, p.Year, p.Month, p.Day);
  // C++ % can be negative for days before 1970, so 11 is added before the last % 7. Day 0 gives 11
  // % 7 = 4, which is Thursday.
  p.DayOfWeek = static_cast<int>(((unixDay % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  p.Hour = static_cast<int>(ms / 3600000);
  p.Minute = static_cast<int>(ms / 60000 % 60);
  p.Second = static_cast<int>(ms / 1000 % 60);
  p.Millisecond = static_cast<int>(ms % 1000);
  return p;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                         int millisecond) {
  int64_t unixDay = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  return static_cast<double>(unixDay + 25569) +
         (hour * 3600000.0 + minute * 60000.0 + second * 1000.0 + millisecond) / 86400000.0;
}

std::string FormatDateTime(const std::string& pattern, TDateTime value) {
  TDateTimeParts p = DecodeDateTime(value);
  std::string out;
  size_t i = 0;
  // Counts how many times the current letter repeats, ignoring case, so "YYYY" and "yyyy" both
  // count four.
  auto run = [&](char c) {
    size_t n = 0;
    while (i + n < pattern.size() && (pattern[i + n] | 0x20) == c) ++n;
    return n;
  };
  while (i < pattern.size()) {
    char c = pattern[i];
    char lc = static_cast<char>(c | 0x20);
    // Quoted text is copied without its quotes. A quote with no closing partner copies the rest of
    // the pattern.
    if (c == '"' || c == '\'') {
      size_t end = pattern.find(c, i + 1);
      if (end == std::string::npos) end = pattern.size();
      out.append(pattern, i + 1, end - i - 1);
      i = end + 1;
      continue;
    }
    size_t n = (lc >= 'a' && lc <= 'z') ? run(lc) : 0;
    switch (n ? lc : 0) {
      case 'y':
        // Three or more y's give four digits, and one or two give the last two digits.
        if (n >= 3)
          AppendNumber(out, p.Year, 4);
        else
          AppendNumber(out, p.Year % 100, 2);
        break;
      case 'm':
        if (n >= 4)
          out += kMonthLong[p.Month - 1];
        else if (n == 3)
          out += kMonthShort[p.Month - 1];
        else
          AppendNumber(out, p.Month, static_cast<int>(n));
        break;
      case 'd':
        if (n >= 5) {
          // Five or more d's give the short date, formatted by calling this function again with a
          // fixed pattern.
          out += FormatDateTime("yyyy-mm-dd", value);
        } else if (n == 4) {
          out += kDayLong[p.DayOfWeek];
        } else if (n == 3) {
          out += kDayShort[p.DayOfWeek];
        } else {
          AppendNumber(out, p.Day, static_cast<int>(n));
        }
        break;
      case 'h':
        AppendNumber(out, p.Hour, n >= 2 ? 2 : 1);
        break;
      case 'n':
        AppendNumber(out, p.Minute, n >= 2 ? 2 : 1);
        break;
      case 's':
        AppendNumber(out, p.Second, n >= 2 ? 2 : 1);
        break;
      case 'z':
        AppendNumber(out, p.Millisecond, n >= 3 ? 3 : 1);
        break;
      // Other characters, including letters that are not pattern letters, are copied one at a
      // time.
      default:
        out += c;
        i += 1;
        continue;
    }
    i += n;
  }
  return out;
}

}  // namespace tw
