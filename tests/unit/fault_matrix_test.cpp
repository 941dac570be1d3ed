// Every platform call of every service, made to fail once with an ordinary DOS error
// and once with each kind of critical error: the outcome each service promises, the
// old critical-error handler back, no handle left open, no source byte changed.
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <regex>

#include "copy/file_copy.h"
#include "delete/file_delete.h"
#include "shared/console.h"
#include "shared/dos_errors.h"
#include "shared/dos_search.h"
#include "shared/project_file.h"
#include "test_support.h"

namespace {

using emutest::FaultKind;

// The faults each call meets: an ordinary DOS error, then critical errors as DOS 3 and
// later report them (the extended error decides for violations), and under DOS 2.
struct Variant {
  const char* name;
  FaultKind kind;
  uint16_t code;
  uint16_t extended;
  uint8_t dos;
  int16_t number;  // what the services' handler makes of a critical error
};
const Variant kVariants[] = {
    {"DOS error 5", FaultKind::DosError, 5, 0, 5, 0},
    {"drive not ready", FaultKind::Critical, 2, 0x15, 5, 71},
    {"write-protected", FaultKind::Critical, 0, 0x13, 5, 70},
    {"sharing violation", FaultKind::Critical, 12, 32, 3, 86},
    {"lock violation", FaultKind::Critical, 12, 33, 5, 85},
    {"DOS 2, not ready", FaultKind::Critical, 2, 32, 2, 71},
    {"DOS 2, write-protected", FaultKind::Critical, 0, 33, 2, 70},
};

// What a run of a service left: its result and ErrorCode, and the files.
struct Outcome {
  int result;
  int16_t error;
};

struct Service {
  const char* name;
  std::function<Outcome()> run;
  // The outcome promised when call `function` (its n-th) fails with an ordinary
  // DOS error 5; critical errors are the same for every call: the handler's number.
  std::function<Outcome(uint16_t function, int nth)> onDosError;
  int failedResult;  // the result after a critical error
};

class FaultMatrix : public EmulationTest {
 protected:
  void SetUp() override {
    EmulationTest::SetUp();
    MakeDir("proj");
    MakeDir("out");
    for (int i = 0; i < 3; ++i) Write("proj/f" + std::to_string(i) + ".frm", "member");
    for (int i = 0; i < 9000; ++i) source_.push_back(static_cast<char>(i * 13));
    Write("proj/src.bin", source_);
    Write("proj/del.txt", "delete me");
  }
  std::string source_;
};

int16_t CopyStageOf(std::string* destAfter) {
  Str buffer = Str::Spaces(kCopyBlock);
  int16_t stage = -1;
  CopyOneFile(Str("PROJ\\SRC.BIN"), Str("OUT\\DEST.BIN"), buffer, stage);
  *destAfter = access("out/DEST.BIN", F_OK) == 0 ? "present" : "absent";
  return stage;
}

TEST_F(FaultMatrix, EveryCallOfEveryService) {
  std::string destAfter;
  const Service services[] = {
      {"FileExists", [] { return Outcome{FileExists(Str("PROJ\\F1.FRM")), ErrorCode}; },
       [](uint16_t f, int) { return f == 0x1A ? Outcome{-1, 0} : Outcome{0, 75}; }, 0},
      {"CountMatches", [] { return Outcome{CountMatches(Str("PROJ\\*.FRM")), ErrorCode}; },
       [](uint16_t f, int nth) {
         if (f == 0x1A) return Outcome{3, 0};
         if (f == 0x4E) return Outcome{0, 75};
         return Outcome{nth, 0};  // find next failing ends the count
       },
       0},
      {"ReadMatchNames",
       [] {
         StrList names(3);
         names[0] = "PROJ\\*.FRM";
         for (int i = 1; i <= 3; ++i) names[i] = Str::Spaces(12);
         ReadMatchNames(names);
         int written = 0;
         for (int i = 1; i <= 3; ++i) written += names[i].Data()[0] != ' ' ? 1 : 0;
         return Outcome{written, ErrorCode};
       },
       [](uint16_t f, int nth) {
         if (f == 0x1A) return Outcome{3, 0};
         if (f == 0x4E) return Outcome{0, 75};
         return Outcome{nth, 0};
       },
       -1},
      {"CopyOneFile", [&] { return Outcome{CopyStageOf(&destAfter), ErrorCode}; },
       [](uint16_t f, int nth) {
         switch (f) {
           // The second open tests for an existing destination: what may not be opened for
           // writing is refused as a create would be (refined: the file has no attributes).
           case 0x3D: return nth == 1 ? Outcome{1, 75} : Outcome{2, 67};
           case 0x3C: return Outcome{2, 67};  // refined: the new file has no attributes
           case 0x3F: return Outcome{2, 75};
           case 0x40: return Outcome{2, 61};
           default: return Outcome{2, 0};  // 4400h, 5700h, 5701h and 3Eh outcomes are not checked
         }
         (void)nth;
       },
       -2},
      {"DeleteOneFile",
       [] {
         DeleteOneFile(Str("PROJ\\DEL.TXT"));
         return Outcome{Exists("proj/del.txt") ? 1 : 0, ErrorCode};
       },
       [](uint16_t, int) { return Outcome{1, 75}; }, 1},
  };

  int cases = 0;
  for (const Service& service : services) {
    // The calls the service makes when nothing fails.
    Write("proj/del.txt", "delete me");
    unlink("out/DEST.BIN");
    emutest::StartTrace();
    const Outcome clean = service.run();
    ASSERT_EQ(clean.error, 0) << service.name;
    std::vector<uint16_t> calls = emutest::Trace();
    std::map<uint8_t, int> seen;
    for (uint16_t ax : calls) {
      const auto function = static_cast<uint8_t>(ax >> 8);
      const int nth = ++seen[function];
      if (function == 0x25 || function == 0x35 || function == 0x30) continue;  // the frame
      for (const Variant& v : kVariants) {
        const std::string what = std::string(service.name) + ", call " + std::to_string(function) +
                                 "h #" + std::to_string(nth) + ", " + v.name;
        Write("proj/del.txt", "delete me");
        unlink("out/DEST.BIN");
        emutest::ClearFaults();
        emutest::SetDosVersion(v.dos);
        const uint32_t vector = emutest::CriticalVector();
        emutest::ArmFault({function, nth, v.kind, v.code, v.extended});
        const Outcome got = service.run();
        ++cases;
        if (v.kind == FaultKind::DosError) {
          const Outcome want = service.onDosError(function, nth);
          EXPECT_EQ(got.error, want.error) << what;
          if (service.failedResult != -2 || want.result != 0) {
            EXPECT_EQ(got.result, want.result) << what;
          }
        } else {
          EXPECT_EQ(got.error, v.number) << what;
          if (service.failedResult == -2) {
            // A copy stops in the stage it was in; what it created stays as written.
            const bool created = seen.count(0x3C) != 0 && function != 0x3C;
            const bool pastSource = seen.count(0x57) != 0 && !(function == 0x57 && nth == 1);
            EXPECT_EQ(got.result, pastSource ? 2 : 1) << what;
            EXPECT_EQ(destAfter, created ? "present" : "absent") << what;
          } else if (service.failedResult != -1) {
            EXPECT_EQ(got.result, service.failedResult) << what;
          }
        }
        EXPECT_EQ(emutest::CriticalVector(), vector) << what << ": the old handler is back";
        EXPECT_EQ(emutest::OpenFileHandles(), 0) << what << ": a handle was left open";
        EXPECT_EQ(Read("proj/src.bin"), source_) << what;
        if (Exists("out/DEST.BIN")) {
          const std::string dest = Read("out/DEST.BIN");
          EXPECT_EQ(source_.compare(0, dest.size(), dest), 0) << what << ": the copy is a prefix";
        }
      }
    }
  }
  emutest::SetDosVersion(5);
  std::cout << "fault matrix: " << cases << " cases\n";
}

// The reader runs outside the services: every failure of its calls ends the tool with
// the fatal report that names it.
TEST_F(FaultMatrix, EveryCallOfTheReader) {
  Write("P.MAK", Project({"A.FRM", "B.FRM"}));
  StartAs("PRJDUP");
  emutest::StartTrace();
  int16_t flag = 9;
  ReadProjectFile(Str("P.MAK"), flag);
  ASSERT_EQ(flag, 0);
  const std::vector<uint16_t> calls = emutest::Trace();
  std::map<uint8_t, int> seen;
  const std::map<int16_t, const char*> messages = {
      {71, "Disk not ready"}, {70, "Device I/O error"}, {86, "Permission denied"},
      {85, "Permission denied"}};
  for (uint16_t ax : calls) {
    const auto function = static_cast<uint8_t>(ax >> 8);
    const int nth = ++seen[function];
    for (const Variant& v : kVariants) {
      const std::string what = "reader call " + std::to_string(function) + "h, " + v.name;
      emutest::SetDosVersion(v.dos);
      StartAs("PRJDUP");
      out.clear();
      emutest::ArmFault({function, nth, v.kind, v.code, v.extended});
      const int code = ExpectEnd([&] {
        ReadProjectFile(Str("P.MAK"), flag);
        EndRun();
      });
      std::string message;
      if (v.kind == FaultKind::DosError) {
        // A refused open for reading and writing falls back to writing only, and the
        // read of a file open for writing only is refused in turn.
        message = "Path/File access error";
      } else {
        message = v.dos < 3 && v.number == 70 ? "Device I/O error" : messages.at(v.number);
      }
      if (message.empty()) {
        EXPECT_EQ(code, 0) << what;
      } else {
        EXPECT_EQ(code, 255) << what;
        EXPECT_TRUE(std::regex_match(out, std::regex("\r\n" + message +
                                                     " in module PRJDUP   at address "
                                                     "[0-9A-F]{4}:[0-9A-F]{4}\r\n")))
            << what << ": " << out;
      }
      EXPECT_EQ(emutest::OpenFileHandles(), 0) << what;
      emutest::ClearFaults();
    }
  }
  emutest::SetDosVersion(5);
}

}  // namespace
