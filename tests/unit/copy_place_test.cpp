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

}  // namespace
