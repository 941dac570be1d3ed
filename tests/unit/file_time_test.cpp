// A file's date and time through 5701h and 5700h. DOS stores whatever bits 5701h is given;
// a host keeps moments: a field past its range is set as the nearest moment DOS can name,
// never as the system's zero (1601 on Windows) or its -1 (1969 on Linux). Portable: it also
// runs against the Windows layer.
#include <cstdint>
#include <string>

#include "platform/emulation/dos_time.h"
#include "platform/platform.h"
#include "test_support.h"

namespace {

class FileTimes : public EmulationTest {
 protected:
  static plat::Regs Call(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0, const char* path = nullptr) {
    plat::Regs r;
    r.ax = ax;
    r.bx = bx;
    r.cx = cx;
    r.dx = dx;
    r.ptr = path;
    plat::Int21(r);
    return r;
  }
};

struct Fields {
  int year, month, day, hour, minute, second;
};

uint16_t TimeOf(const Fields& f) {
  return static_cast<uint16_t>((f.hour << 11) | (f.minute << 5) | (f.second / 2));
}
uint16_t DateOf(const Fields& f) {
  return static_cast<uint16_t>(((f.year - 1980) << 9) | (f.month << 5) | f.day);
}

TEST_F(FileTimes, AFieldPastItsRangeSetsTheNearestMoment) {
  struct Row {
    const char* what;
    Fields given, shown;
  };
  const Row rows[] = {
      {"a valid moment", {2021, 3, 4, 5, 6, 8}, {2021, 3, 4, 5, 6, 8}},
      {"the earliest DOS moment", {1980, 1, 1, 0, 0, 0}, {1980, 1, 1, 0, 0, 0}},
      {"the latest DOS moment", {2107, 12, 31, 23, 59, 58}, {2107, 12, 31, 23, 59, 58}},
      {"month 0", {2021, 0, 15, 12, 0, 0}, {2021, 1, 15, 12, 0, 0}},
      {"month 13", {2021, 13, 15, 12, 0, 0}, {2021, 12, 15, 12, 0, 0}},
      {"month 15 of the last year", {2107, 15, 31, 12, 0, 0}, {2107, 12, 31, 12, 0, 0}},
      {"day 0", {2021, 6, 0, 12, 0, 0}, {2021, 6, 1, 12, 0, 0}},
      {"30 February", {2021, 2, 30, 12, 0, 0}, {2021, 2, 28, 12, 0, 0}},
      {"31 February of a leap year", {2024, 2, 31, 12, 0, 0}, {2024, 2, 29, 12, 0, 0}},
      {"29 February of 2100, no leap year", {2100, 2, 29, 12, 0, 0}, {2100, 2, 28, 12, 0, 0}},
      {"31 April", {2021, 4, 31, 12, 0, 0}, {2021, 4, 30, 12, 0, 0}},
      {"hour 24", {2021, 6, 15, 24, 30, 0}, {2021, 6, 15, 23, 30, 0}},
      {"hour 31", {2021, 6, 15, 31, 30, 0}, {2021, 6, 15, 23, 30, 0}},
      {"minute 60", {2021, 6, 15, 10, 60, 0}, {2021, 6, 15, 10, 59, 0}},
      {"minute 63", {2021, 6, 15, 10, 63, 0}, {2021, 6, 15, 10, 59, 0}},
      {"second 60", {2021, 6, 15, 10, 20, 60}, {2021, 6, 15, 10, 20, 58}},
      {"second 62", {2021, 6, 15, 10, 20, 62}, {2021, 6, 15, 10, 20, 58}},
      {"every field past its range", {2107, 15, 31, 31, 63, 62}, {2107, 12, 31, 23, 59, 58}},
      {"nothing but zeroes", {1980, 0, 0, 0, 0, 0}, {1980, 1, 1, 0, 0, 0}},
  };
  for (const Row& row : rows) {
    emutest::Reset();  // no exact time kept from an earlier row
    Write("f.bin", "bytes");
    const plat::Regs opened = Call(0x3D02, 0, 0, 0, "F.BIN");
    ASSERT_FALSE(opened.carry) << row.what;
    const plat::Regs set = Call(0x5701, opened.ax, TimeOf(row.given), DateOf(row.given));
    EXPECT_FALSE(set.carry) << row.what;  // DOS checks none of it
    EXPECT_FALSE(Call(0x3E00, opened.ax).carry) << row.what;
    emutest::Reset();
    const plat::Regs again = Call(0x3D00, 0, 0, 0, "F.BIN");
    ASSERT_FALSE(again.carry) << row.what;
    const plat::Regs got = Call(0x5700, again.ax);
    EXPECT_FALSE(got.carry) << row.what;
    EXPECT_EQ(got.cx, TimeOf(row.shown)) << row.what << std::hex << " time " << got.cx;
    EXPECT_EQ(got.dx, DateOf(row.shown)) << row.what << std::hex << " date " << got.dx;
    EXPECT_FALSE(Call(0x3E00, again.ax).carry) << row.what;
  }
}

// The calendar without a zone, which a system whose own conversion fails falls back on:
// both ways, across leap days and the ends of the DOS range.
TEST_F(FileTimes, TheCalendarWithoutAZone) {
  struct Row {
    int64_t seconds;
    Fields when;
  };
  const Row rows[] = {
      {0, {1970, 1, 1, 0, 0, 0}},
      {315532800, {1980, 1, 1, 0, 0, 0}},
      {951782400, {2000, 2, 29, 0, 0, 0}},
      {1614834368, {2021, 3, 4, 5, 6, 8}},
      {4354819198, {2107, 12, 31, 23, 59, 58}},
      {-1, {1969, 12, 31, 23, 59, 59}},
  };
  for (const Row& row : rows) {
    const emu::CalendarTime c = emu::CalendarOf(row.seconds);
    EXPECT_EQ(std::to_string(c.year) + "-" + std::to_string(c.month) + "-" + std::to_string(c.day) + " " +
                  std::to_string(c.hour) + ":" + std::to_string(c.minute) + ":" + std::to_string(c.second),
              std::to_string(row.when.year) + "-" + std::to_string(row.when.month) + "-" +
                  std::to_string(row.when.day) + " " + std::to_string(row.when.hour) + ":" +
                  std::to_string(row.when.minute) + ":" + std::to_string(row.when.second))
        << row.seconds;
    emu::CalendarTime back;
    back.year = row.when.year;
    back.month = row.when.month;
    back.day = row.when.day;
    back.hour = row.when.hour;
    back.minute = row.when.minute;
    back.second = row.when.second;
    EXPECT_EQ(emu::SecondsOf(back), row.seconds);
  }
}

}  // namespace
