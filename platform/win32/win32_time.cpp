// Times between Windows and DOS: a FILETIME as the emulation's exact time and back, and
// the local time of the system's time zone.
#include "platform/win32/win32_internal.h"

namespace win32 {
namespace {

constexpr int64_t kEpochDifference = 116444736000000000;  // 1601 to 1970, in 100 ns

}  // namespace

sys::ExactTime ExactOf(const FILETIME& time) {
  const int64_t ticks = static_cast<int64_t>((static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime) -
                        kEpochDifference;
  int64_t seconds = ticks / 10000000;
  int64_t rest = ticks % 10000000;
  if (rest < 0) {
    rest += 10000000;
    --seconds;
  }
  return {seconds, static_cast<uint32_t>(rest * 100)};
}

FILETIME FileTimeOf(const sys::ExactTime& time) {
  const uint64_t ticks = static_cast<uint64_t>(time.seconds * 10000000 + time.nanoseconds / 100 + kEpochDifference);
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(ticks);
  ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return ft;
}

}  // namespace win32

namespace sys {

emu::CalendarTime LocalTimeOf(const ExactTime& time) {
  const FILETIME ft = win32::FileTimeOf(time);
  SYSTEMTIME utc{}, local{};
  // A conversion that fails (none does for the moments of 1970 to 9999 that PackFileTime
  // gives) shows the calendar of UTC, as where the zone is unknown, never the zeroes of a
  // SYSTEMTIME left unfilled.
  if (!FileTimeToSystemTime(&ft, &utc)) return emu::CalendarOf(time.seconds);
  if (!SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) local = utc;
  emu::CalendarTime when;
  when.year = local.wYear;
  when.month = local.wMonth;
  when.day = local.wDay;
  when.hour = local.wHour;
  when.minute = local.wMinute;
  when.second = local.wSecond;
  return when;
}

ExactTime FromLocalTime(const emu::CalendarTime& when) {
  SYSTEMTIME local{};
  local.wYear = static_cast<WORD>(when.year);
  local.wMonth = static_cast<WORD>(when.month);
  local.wDay = static_cast<WORD>(when.day);
  local.wHour = static_cast<WORD>(when.hour);
  local.wMinute = static_cast<WORD>(when.minute);
  local.wSecond = static_cast<WORD>(when.second);
  SYSTEMTIME utc{};
  if (!TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc)) utc = local;  // the zone unknown: UTC
  FILETIME ft{};
  // Not 1601, the FILETIME left at zero: the calendar read as UTC.
  if (!SystemTimeToFileTime(&utc, &ft)) return ExactTime{emu::SecondsOf(when), 0};
  return win32::ExactOf(ft);
}

}  // namespace sys
