// Local time without a localtime call per file: the same calendar as localtime, also
// across the changes of a zone (at quarter hours and, in St. John's until 2011, a minute
// past midnight) and in zones whose offsets are not whole hours.
#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

#include <ctime>
#include <string>
#include <vector>

#include "platform/emulation/system.h"

namespace {

long OffsetAt(int64_t t) {
  tm local{};
  const time_t seconds = static_cast<time_t>(t);
  localtime_r(&seconds, &local);
  return local.tm_gmtoff;
}

class LocalTime : public ::testing::Test {
 protected:
  void TearDown() override {
    setenv("TZ", "UTC", 1);
    tzset();
  }
};

TEST_F(LocalTime, TheCalendarOfLocaltimeInEveryZone) {
  if (std::getenv("TZDIR") == nullptr && access("/usr/share/zoneinfo/Europe/Berlin", R_OK) != 0) {
    GTEST_SKIP() << "no time zone data";
  }
  const char* zones[] = {"UTC", "Europe/Berlin", "America/St_Johns", "Asia/Kathmandu",
                         "Australia/Lord_Howe", "America/Los_Angeles"};
  for (const char* zone : zones) {
    setenv("TZ", zone, 1);
    tzset();
    // Every 7 minutes and 13 seconds over 2010 and 2026, and every minute for an hour on
    // both sides of each change of the zone's offset in those years.
    std::vector<int64_t> moments;
    for (int64_t start : {int64_t{1262304000}, int64_t{1767225600}}) {
      long before = OffsetAt(start);
      for (int64_t t = start; t < start + 366 * 86400; t += 433) moments.push_back(t);
      for (int64_t t = start; t < start + 366 * 86400; t += 3600) {
        if (OffsetAt(t) == before) continue;
        before = OffsetAt(t);
        for (int64_t m = t - 7200; m < t + 3600; m += 60) moments.push_back(m);
      }
    }
    for (int64_t t : moments) {
      tm want{};
      const time_t seconds = static_cast<time_t>(t);
      localtime_r(&seconds, &want);
      const emu::CalendarTime got = sys::LocalTimeOf({t, 0});
      ASSERT_EQ(got.year, want.tm_year + 1900) << zone << " " << t;
      ASSERT_EQ(got.month, want.tm_mon + 1) << zone << " " << t;
      ASSERT_EQ(got.day, want.tm_mday) << zone << " " << t;
      ASSERT_EQ(got.hour, want.tm_hour) << zone << " " << t;
      ASSERT_EQ(got.minute, want.tm_min) << zone << " " << t;
      ASSERT_EQ(got.second, want.tm_sec) << zone << " " << t;
    }
  }
}

// A file system may give a file any 64-bit time (tmpfs and btrfs let any user set one):
// the ends of the range pack as DOS's earliest date and as a date of its last year, in
// zones on both sides of UTC, and the sanitizer build sees no arithmetic overflow.
TEST_F(LocalTime, TheEndsOfTheRangePackAsDosDates) {
  struct Case {
    int64_t seconds;
    uint32_t nanoseconds;
    bool earliest;
  };
  const Case cases[] = {{INT64_MIN, 0, true},        {INT64_MIN + 1, 999999999, true},
                        {-1, 999999999, true},        {INT64_MAX, 999999999, false},
                        {INT64_MAX - 899, 0, false}, {INT64_MAX / 900 * 900, 0, false}};
  for (const char* zone : {"UTC", "Pacific/Kiritimati", "Etc/GMT+12"}) {
    setenv("TZ", zone, 1);
    tzset();
    for (const Case& c : cases) {
      uint16_t time = 0xFFFF, date = 0xFFFF;
      emu::PackFileTime({c.seconds, c.nanoseconds}, time, date);
      if (c.earliest) {
        EXPECT_EQ(time, 0) << zone << " " << c.seconds;
        EXPECT_EQ(date, (1 << 5) | 1) << zone << " " << c.seconds;
      } else {
        EXPECT_EQ(date >> 9, 2107 - 1980) << zone << " " << c.seconds;
      }
    }
  }
}

}  // namespace
