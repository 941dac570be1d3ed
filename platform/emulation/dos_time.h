// DOS's packed file date and time: time = hour << 11 | minute << 5 | second / 2, date =
// (year - 1980) << 9 | month << 5 | day, so years 1980 to 2107 only.
#pragma once

#include <cstdint>

namespace sys {
struct ExactTime;
}

namespace emu {

// A moment as a calendar shows it in the local time zone.
struct CalendarTime {
  int year = 1980;  // e.g. 2026
  int month = 1;    // 1 to 12
  int day = 1;      // 1 to 31
  int hour = 0, minute = 0, second = 0;
};

// A moment before 1980 becomes 1980-01-01 00:00:00, the earliest DOS can hold; a year past
// 2107 becomes 2107.
void PackDosTime(const CalendarTime& when, uint16_t& time, uint16_t& date);
// DOS takes any bits for a file's date and time (5701h checks nothing), but a host keeps
// only moments: a field past its range (month 0 or 13 to 15, day 0 or past the month's
// end, hour 24 to 31, minute 60 to 63, second 60 or 62) becomes the nearest value it may
// have, so every packed value is a moment of 1980 to 2107, and a valid one is itself.
CalendarTime UnpackDosTime(uint16_t time, uint16_t date);
// A count of seconds since 1970-01-01 as the calendar shows it, with no zone (proleptic
// Gregorian), and back (the fields in their ranges): for a system whose own conversion
// fails, which then shows UTC.
CalendarTime CalendarOf(int64_t seconds);
int64_t SecondsOf(const CalendarTime& when);
// A file's time as DOS gives it: the moment in local time, packed. Any moment is taken, the
// most extreme a file system lets a file have included.
void PackFileTime(const sys::ExactTime& moment, uint16_t& time, uint16_t& date);

}  // namespace emu
