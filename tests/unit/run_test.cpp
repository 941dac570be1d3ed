// The runs in-process, with the disk changed between two of their calls, as another
// program could change it.
#include <unistd.h>

#include "copy/copy_run.h"
#include "test_support.h"

namespace {

class Runs : public HostTest {};

TEST_F(Runs, AProjectFileThatVanishesBeforeItIsRead) {
  Write("p.mak", Project({"M.FRM"}));
  Write("m.frm", "member");
  MakeDir("out");
  hosttest::SetCommandTail("p out");
  hosttest::BeforeCall(0x3D, 1, [] { unlink("p.mak"); });  // the reader's open
  EXPECT_EQ(ExpectEnd([] { CopyRun(); }), 0);
  EXPECT_EQ(out, "Copying P.MAK       \r\nP.MAK        does not appear to be a Velmora .MAK file\r\n");
  EXPECT_EQ(Read("p.mak"), "");  // the reader's open creates a missing file, empty
  EXPECT_EQ(Read("m.frm"), "member");
  EXPECT_FALSE(Exists("out/P.MAK"));
}

TEST_F(Runs, MoreMatchesAtTheReadThanAtTheCount) {
  Write("a.mak", Project({"A.FRM"}));
  Write("a.frm", "a");
  MakeDir("out");
  hosttest::SetCommandTail("*.mak out");
  // Find first: the source test, the destination test, the count, then the read of the names.
  hosttest::BeforeCall(0x4E, 4, [] {
    Write("b.mak", Project({"A.FRM"}));
  });
  EXPECT_EQ(ExpectEnd([] { CopyRun(); }), 0);
  EXPECT_EQ(out,
            "Copying A.MAK       \r\n"
            "  Copying A.MAK        to OUT\\A.MAK       \r\n"
            "  Copying A.FRM to OUT\\A.FRM\r\n");
  EXPECT_TRUE(Exists("b.mak"));
  EXPECT_FALSE(Exists("out/B.MAK"));
}

}  // namespace
