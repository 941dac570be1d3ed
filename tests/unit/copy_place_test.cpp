// A copy takes its name at its close: it takes it only from what the name held when the
// copy began. Portable: it also runs against the Windows layer.
#include <cstdio>
#include <string>

#include "copy/file_copy.h"
#include "shared/dos_errors.h"
#include "test_support.h"

namespace {

class CopyPlace : public EmulationTest {};

// While the copy is written aside, another program puts a file of its own at the name: the
// copy does not take the name from it, whether the name held nothing when the copy began or
// an earlier file that the other one replaced. The copy fails and leaves nothing of itself.
TEST_F(CopyPlace, AFileAnotherProgramPutsAtTheNameIsKept) {
  Write("src.bin", std::string(10000, 's'));
  MakeDir("out");
#ifdef _WIN32
  const bool ways[] = {false};  // Windows writes every new file under a temporary name
#else
  const bool ways[] = {true, false};
#endif
  for (const bool unnamed : ways) {
    for (const bool earlier : {false, true}) {
      const std::string what = std::string(unnamed ? "unnamed" : "named") + (earlier ? ", over an earlier file" : "");
#ifndef _WIN32
      emutest::UseUnnamedFiles(unnamed);
#endif
      std::remove("out/D.BIN");
      if (earlier) Write("out/D.BIN", "earlier");
      emutest::BeforeCall(0x57, 2, [] {  // the copy's time, after its last write
        Write("out/theirs", "theirs");
        std::remove("out/D.BIN");
        EXPECT_EQ(std::rename("out/theirs", "out/D.BIN"), 0);
      });
      Str buffer = Str::Spaces(kCopyBlock);
      int16_t stage = -1;
      CopyOneFile(Str("SRC.BIN"), Str("OUT\\D.BIN"), buffer, stage);
      EXPECT_EQ(stage, 2) << what;
      EXPECT_NE(ErrorCode, 0) << what;
      EXPECT_EQ(Read("out/D.BIN"), "theirs") << what;
      EXPECT_EQ(WrittenAside("out", "D.BIN"), "") << what;
      EXPECT_EQ(emutest::OpenFileHandles(), 0) << what;
    }
  }
}

// A copy whose write comes back short (a full disk, the file-size limit) leaves no
// destination: its own file goes, and the earlier file it began with. A file that another
// program put at the name before the clean-up is that program's, and stays.
TEST_F(CopyPlace, AFailedCopyRemovesOnlyWhatItBeganWith) {
  Write("src.bin", std::string(10000, 's'));
  MakeDir("out");
  struct Case {
    bool earlier;  // the name held a file when the copy began
    bool theirs;   // another program puts its own file there before the clean-up
  };
  for (const Case& c : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
    const std::string what = std::string(c.earlier ? "over an earlier file" : "to a free name") +
                             (c.theirs ? ", another program's file put there" : "");
    emutest::ClearFaults();
    std::remove("out/D.BIN");
    if (c.earlier) Write("out/D.BIN", "earlier");
    emutest::ArmFault({0x40, 1, emutest::FaultKind::ShortWrite, 100});
    if (c.theirs) {
      emutest::BeforeCall(0x41, 1, [] {  // the clean-up's delete, after the close
        Write("out/theirs", "theirs");
        std::remove("out/D.BIN");
        EXPECT_EQ(std::rename("out/theirs", "out/D.BIN"), 0);
      });
    }
    Str buffer = Str::Spaces(kCopyBlock);
    int16_t stage = -1;
    CopyOneFile(Str("SRC.BIN"), Str("OUT\\D.BIN"), buffer, stage);
    EXPECT_EQ(stage, 2) << what;
    EXPECT_NE(ErrorCode, 0) << what;
    if (c.theirs) {
      EXPECT_EQ(Read("out/D.BIN"), "theirs") << what;
    } else {
      EXPECT_FALSE(Exists("out/D.BIN")) << what;
    }
    EXPECT_EQ(WrittenAside("out", "D.BIN"), "") << what;
    EXPECT_EQ(emutest::OpenFileHandles(), 0) << what;
  }
  emutest::ClearFaults();
}

}  // namespace
