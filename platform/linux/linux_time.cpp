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
    // No conversion (a year past what tm holds, which the range PackFileTime gives never
    // reaches): the calendar of UTC, as where the zone is unknown.
    return localtime_r(&t, &local) != nullptr ? local.tm_gmtoff : 0;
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
  return emu::CalendarOf(time.seconds + offset);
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
  const time_t t = mktime(&local);
  // -1 is a moment of 1969, before any DOS date: here mktime could not convert, and the
  // calendar is read as UTC rather than taken for that moment.
  if (t == static_cast<time_t>(-1)) return ExactTime{emu::SecondsOf(when), 0};
  return ExactTime{static_cast<int64_t>(t), 0};
}

}  // namespace sys
