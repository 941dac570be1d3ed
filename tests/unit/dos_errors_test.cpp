/*
 * Checks how DOS error codes and critical error codes become the number in ErrorCode, first table
 * by table, then through a whole service. A service runs between BeginService, which installs the
 * critical error handler, and EndService, which puts the old one back; in between, CallDos returns
 * false when a critical error broke off the call. ErrorCode outlives the service and can be read
 * after EndService.
 */
#include "shared/dos_errors.h"

#include "test_support.h"

namespace {

using emutest::FaultKind;

class DosErrors : public EmulationTest {};

TEST_F(DosErrors, DosErrorTableEntryByEntry) {
  const int expected[34] = {0,   127, 53,  76,  78,  75,  52, 127, 127, 127, 127, 127,
                            127, 127, 127, 77,  75,  74,  53, 64,  58,  61,  67,  62,
                            80,  81,  82,  83,  84,  73,  85, 86,  87,  127};
  for (uint16_t code = 0; code < 34; ++code) {
    TranslateDosError(code);
    EXPECT_EQ(ErrorCode, expected[code]) << "code " << code;
  }
  // 33 is the last entry of the table and 34 the first code past it; both give 127, as do the
  // larger codes.
  for (uint16_t code : std::initializer_list<uint16_t>{33, 34, 83, 255, 65535}) {
    TranslateDosError(code);
    EXPECT_EQ(ErrorCode, 127) << "code " << code;
  }
}

TEST_F(DosErrors, CriticalErrorTableEntryByEntry) {
  const int expected[14] = {70, 68, 71, 57, 57, 57, 57, 72, 57, 27, 25, 57, 57, 127};
  for (uint16_t code = 0; code < 14; ++code) {
    TranslateCriticalError(code);
    EXPECT_EQ(ErrorCode, expected[code]) << "code " << code;
  }
  TranslateCriticalError(15);  // invalid disk change
  EXPECT_EQ(ErrorCode, 127);
  TranslateCriticalError(0x0102);  // only the low byte counts
  EXPECT_EQ(ErrorCode, 71);
}

// The handler under DOS 2 and DOS 3, reached the way DOS reaches it: a critical
// error in the middle of a service's call.
TEST_F(DosErrors, HandlerUsesExtendedErrorsOnlyFromDos3) {
  struct Case {
    uint8_t dos;
    uint16_t critical;
    uint16_t extended;
    int16_t number;
  };
  // The numbers show which table was used: extended 21 would be 61 in the DOS table, but critical
  // code 2 gives 71. Extended 32 and 33 give 86 and 85 here, not the 87 and 127 that
  // TranslateDosError makes of them.
  const Case cases[] = {
      {3, 2, 0x15, 71},  // drive not ready, extended 21: through the critical table
      {3, 0, 32, 86},    // sharing violation
      {5, 0, 33, 85},    // lock violation
      {2, 2, 32, 71},    // DOS 2 never asks for the extended error
      {2, 0, 0, 70},     {5, 12, 0, 57}, {5, 9, 0, 27},
  };
  for (const Case& c : cases) {
    emutest::SetDosVersion(c.dos);
    Write("f.txt", "x");
    BeginService();
    Fault(0x3D, 1, FaultKind::Critical, c.critical, c.extended);
    plat::Regs r;
    r.ax = 0x3D00;
    r.ptr = "f.txt";
    EXPECT_FALSE(CallDos(r));
    EndService();
    EXPECT_EQ(ErrorCode, c.number) << "DOS " << int(c.dos) << " code " << c.critical;
    EXPECT_EQ(CriticalErrorFlag, 0);
  }
}

TEST_F(DosErrors, ServicesInstallTheirHandlerAndPutTheOldOneBack) {
  const uint32_t before = emutest::CriticalVector();
  BeginService();
  EXPECT_EQ(emutest::CriticalVector(), plat::ServicesHandlerAddress(CriticalErrorHandler));
  EndService();
  EXPECT_EQ(emutest::CriticalVector(), before);
}

TEST_F(DosErrors, CallDosGivesDosResultsUnchanged) {
  BeginService();
  plat::Regs r;
  r.ax = 0x3D00;
  r.ptr = "missing.txt";
  // True says only that DOS answered, not that the call succeeded: carry and code 2 are left for
  // the service to translate, so ErrorCode is still 0.
  EXPECT_TRUE(CallDos(r));
  EXPECT_TRUE(r.carry);
  EXPECT_EQ(r.ax, 2);
  EXPECT_EQ(ErrorCode, 0);
  EndService();
}

TEST_F(DosErrors, RefineDeniedCreate) {
  Write("ro.txt", "");
  SetReadOnly("ro.txt");
  Write("rw.txt", "");
  struct Case {
    uint16_t code;
    const char* path;
    bool attributesFail;
    uint16_t refined;
  };
  // Of these codes only 5 is refined, by the attributes of the path: 32 for a read-only file, 22
  // when they cannot be read, 5 kept for a writable file. TranslateDosError gives 87 for 32 and 67
  // for 22, where 5 would be 75.
  const Case cases[] = {
      {5, "ro.txt", false, 32}, {5, "rw.txt", false, 5}, {5, "rw.txt", true, 22},
      {5, "missing", false, 22}, {3, "ro.txt", false, 3}, {2, "rw.txt", true, 2},
  };
  for (const Case& c : cases) {
    BeginService();
    if (c.attributesFail) Fault(0x43, 1, FaultKind::DosError, 5);
    uint16_t code = c.code;
    EXPECT_TRUE(RefineDeniedCreate(code, c.path));
    EXPECT_EQ(code, c.refined) << c.code << " " << c.path;
    EndService();
    emutest::ClearFaults();
  }
}

TEST_F(DosErrors, LastErrorFlagSpeaksOfTheLastServiceOnly) {
  BeginService();
  TranslateDosError(2);
  EndService();
  EXPECT_EQ(LastErrorFlag(), -1);
  BeginService();
  EndService();
  EXPECT_EQ(LastErrorFlag(), 0);
  TranslateDosError(0);
  EXPECT_EQ(ErrorCode, 0);
}

}  // namespace
