#include "platform/emulation/dos_time.h"

#include "platform/emulation/system.h"

namespace emu {

void PackDosTime(const CalendarTime& when, uint16_t& time, uint16_t& date) {
  if (when.year < 1980) {
    time = 0;
    date = (1 << 5) | 1;
    return;
  }
  // 2107 - 1980 is 127, the most that the seven year bits hold.
  const int year = when.year > 2107 ? 2107 : when.year;
  // Seconds lose their lowest bit: 59 is stored as 29 and unpacks as 58.
  time = static_cast<uint16_t>((when.hour << 11) | (when.minute << 5) | (when.second / 2));
  date = static_cast<uint16_t>(((year - 1980) << 9) | (when.month << 5) | when.day);
}

namespace {

int Clamp(int value, int least, int most) { return value < least ? least : value > most ? most : value; }

int DaysIn(int year, int month) {
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

CalendarTime UnpackDosTime(uint16_t time, uint16_t date) {
  CalendarTime when;
  when.year = (date >> 9) + 1980;
  when.month = Clamp((date >> 5) & 0x0F, 1, 12);
  when.day = Clamp(date & 0x1F, 1, DaysIn(when.year, when.month));
  when.hour = Clamp(time >> 11, 0, 23);
  when.minute = Clamp((time >> 5) & 0x3F, 0, 59);
  when.second = Clamp((time & 0x1F) * 2, 0, 58);
  return when;
}

// Howard Hinnant's civil_from_days and days_from_civil, over days since 1970-01-01.
CalendarTime CalendarOf(int64_t seconds) {
  int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
  const int64_t secondOfDay = seconds - days * 86400;
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t dayOfEra = days - era * 146097;
  const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t mp = (5 * dayOfYear + 2) / 153;
  CalendarTime when;
  when.day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
  when.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  when.year = static_cast<int>(yearOfEra + era * 400 + (when.month <= 2 ? 1 : 0));
  when.hour = static_cast<int>(secondOfDay / 3600);
  when.minute = static_cast<int>(secondOfDay / 60 % 60);
  when.second = static_cast<int>(secondOfDay % 60);
  return when;
}

int64_t SecondsOf(const CalendarTime& when) {
  const int64_t year = when.year - (when.month <= 2 ? 1 : 0);
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yearOfEra = year - era * 400;
  const int64_t dayOfYear = (153 * (when.month + (when.month > 2 ? -3 : 9)) + 2) / 5 + when.day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  const int64_t days = era * 146097 + dayOfEra - 719468;
  return days * 86400 + when.hour * 3600 + when.minute * 60 + when.second;
}

void PackFileTime(const sys::ExactTime& moment, uint16_t& time, uint16_t& date) {
  // The conversion to local time adds the zone's offset and works in days and quarter
  // hours, which overflow near the ends of 64 bits. Every moment before 1970 packs as the
  // earliest DOS date, as 1970 does, and one past 9999 as a date of 2107, as 9999 does:
  // clamped to those, no time of a file reaches the arithmetic's ends.
  constexpr int64_t kEarliest = 0;           // 1970-01-01 00:00:00 UTC
  constexpr int64_t kLatest = 253402300799;  // 9999-12-31 23:59:59 UTC
  sys::ExactTime clamped = moment;
  if (clamped.seconds < kEarliest) clamped = {kEarliest, 0};
  if (clamped.seconds > kLatest) clamped = {kLatest, 0};
  PackDosTime(sys::LocalTimeOf(clamped), time, date);
}

}  // namespace emu
