/*
 * Converts between calendar fields and DOS's two packed 16-bit words by shifting and masking.
 */
#include "platform/emulation/dos_time.h"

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

}  // namespace emu
