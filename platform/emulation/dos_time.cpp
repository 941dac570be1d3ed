#include "platform/emulation/dos_time.h"

#include "platform/emulation/system.h"

namespace emu {

void PackDosTime(const CalendarTime& when, uint16_t& time, uint16_t& date) {
  if (when.year < 1980) {
    time = 0;
    date = (1 << 5) | 1;
    return;
  }
  const int year = when.year > 2107 ? 2107 : when.year;
  time = static_cast<uint16_t>((when.hour << 11) | (when.minute << 5) | (when.second / 2));
  date = static_cast<uint16_t>(((year - 1980) << 9) | (when.month << 5) | when.day);
}

CalendarTime UnpackDosTime(uint16_t time, uint16_t date) {
  CalendarTime when;
  when.year = (date >> 9) + 1980;
  when.month = (date >> 5) & 0x0F;
  when.day = date & 0x1F;
  when.hour = time >> 11;
  when.minute = (time >> 5) & 0x3F;
  when.second = (time & 0x1F) * 2;
  return when;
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
