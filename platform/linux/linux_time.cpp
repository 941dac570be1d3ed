// Local time on Linux: the zone's offset from UTC as the C library knows it.
#include <cstdint>
#include <ctime>

#include "platform/emulation/system.h"

namespace sys {

emu::CalendarTime LocalTimeOf(const ExactTime& time) {
  // The zone's offset from UTC, taken once per quarter hour of UTC met rather than once per
  // file: when it is the same at both ends of the quarter hour, it is the same throughout
  // (zones change at most once in so short a time).
  static int64_t cachedQuarter = INT64_MIN;
  static long cachedOffset = 0;
  static bool uniform = false;
  const int64_t quarter = time.seconds >= 0 ? time.seconds / 900 : (time.seconds - 899) / 900;
  const auto offsetAt = [](int64_t seconds) {
    tm local{};
    const time_t t = static_cast<time_t>(seconds);
    localtime_r(&t, &local);
    return local.tm_gmtoff;
  };
  long offset;
  if (quarter == cachedQuarter && uniform) {
    offset = cachedOffset;
  } else {
    offset = offsetAt(time.seconds);
    cachedQuarter = quarter;
    cachedOffset = offset;
    uniform = offsetAt(quarter * 900) == offset && offsetAt(quarter * 900 + 899) == offset;
  }
  // The calendar date of a day count (days since 1970-01-01), by the proleptic Gregorian
  // rules (Howard Hinnant's civil_from_days).
  const int64_t local = time.seconds + offset;
  int64_t days = local >= 0 ? local / 86400 : (local - 86399) / 86400;
  const int64_t secondOfDay = local - days * 86400;
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t dayOfEra = days - era * 146097;
  const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t mp = (5 * dayOfYear + 2) / 153;
  emu::CalendarTime when;
  when.day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
  when.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  when.year = static_cast<int>(yearOfEra + era * 400 + (when.month <= 2 ? 1 : 0));
  when.hour = static_cast<int>(secondOfDay / 3600);
  when.minute = static_cast<int>(secondOfDay / 60 % 60);
  when.second = static_cast<int>(secondOfDay % 60);
  return when;
}

ExactTime FromLocalTime(const emu::CalendarTime& when) {
  tm local{};
  local.tm_year = when.year - 1900;
  local.tm_mon = when.month - 1;
  local.tm_mday = when.day;
  local.tm_hour = when.hour;
  local.tm_min = when.minute;
  local.tm_sec = when.second;
  local.tm_isdst = -1;
  return ExactTime{static_cast<int64_t>(mktime(&local)), 0};
}

}  // namespace sys
