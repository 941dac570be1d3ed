// The runs in-process, with the disk changed between two of their calls, as another
// program could change it.
#include <sys/stat.h>
#include <unistd.h>

#include <regex>

#include "copy/copy_run.h"
#include "delete/delete_run.h"
#include "test_support.h"

namespace {

class Runs : public EmulationTest {};

TEST_F(Runs, AProjectFileThatVanishesBeforeItIsRead) {
  Write("p.mak", Project({"M.FRM"}));
  Write("m.frm", "member");
  MakeDir("out");
  emutest::SetCommandTail("p out");
  emutest::BeforeCall(0x3D, 1, [] { unlink("p.mak"); });  // the reader's open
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
  emutest::SetCommandTail("*.mak out");
  // Find first: the source test, the destination test, the count, then the read of the names.
  emutest::BeforeCall(0x4E, 4, [] {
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

// A device failure in a search that a run reads as "found" or "not found" ends the run
// with the fatal report that names it, before anything more is copied or deleted; plain
// DOS answers in the same calls keep their meaning.
TEST_F(Runs, DeviceFailuresInSearchesAreNeitherFoundNorMissing) {
  using emutest::FaultKind;
  struct Row {
    bool copy;  // PRJDUP, else PRJZAP (answered y)
    uint8_t function;
    int nth;
    FaultKind kind;
    uint16_t code, extended;
    const char* before;   // what is printed before the end
    const char* fatal;    // the message of the fatal report, or nullptr: a normal end
    const char* after;    // for a normal end, the rest of the output
    bool memberKept;      // PRJZAP: M.SRC is still there
  };
  // PRJDUP's finds: 1 the source test, 2 the destination test (the arguments' tests are
  // searches like any other), 3 the count, 4 the names,
  // 5 and 6 the members; find next: 1 the count's, 2 the names'. PRJZAP's: 1 the source
  // test, 2 the count, 3 the names, 4 the member, after the project file is deleted.
  const char* copied = "Copying P.MAK       \r\n";
  const char* zapped =
      "\r\n\r\nYou are about to delete P.MAK        and all of its forms.\r\n"
      "Are you sure? (Press 'Y', anything else cancels)\r\nDeleting P.MAK       \r\n";
  const Row rows[] = {
      {true, 0x4E, 1, FaultKind::Critical, 2, 0x15, "", "Disk not ready", nullptr, false},
      {true, 0x4E, 2, FaultKind::Critical, 12, 0x1F, "", "Device I/O error", nullptr, false},
      {false, 0x4E, 1, FaultKind::Critical, 2, 0x15, "", "Disk not ready", nullptr, true},
      {true, 0x4E, 3, FaultKind::Critical, 2, 0x15, "", "Disk not ready", nullptr, false},
      {true, 0x4F, 1, FaultKind::Critical, 12, 0x1F, "", "Device I/O error", nullptr, false},
      {true, 0x4E, 4, FaultKind::Critical, 7, 0x1A, "", "Disk-media error", nullptr, false},
      {true, 0x4F, 2, FaultKind::Critical, 1, 0x14, "", "Device unavailable", nullptr, false},
      {true, 0x4E, 5, FaultKind::Critical, 2, 0x15, copied, "Disk not ready", nullptr, false},
      {true, 0x4E, 6, FaultKind::Critical, 12, 32, copied, "Permission denied", nullptr, false},
      {true, 0x4E, 5, FaultKind::DosError, 3, 0, copied, nullptr, "  File M.FRM not found\r\n", false},
      {true, 0x4E, 3, FaultKind::DosError, 18, 0, "", nullptr, "", false},  // no match: no turn
      // No error of the names is looked at: an unwritten slot is twelve spaces.
      {true, 0x4E, 4, FaultKind::DosError, 3, 0, "Copying             \r\n", "Path/File access error",
       nullptr, false},
      {false, 0x4E, 2, FaultKind::Critical, 2, 0x15, "\r\n", "Disk not ready", nullptr, true},
      {false, 0x4E, 3, FaultKind::Critical, 0, 0x13, "\r\n", "Device I/O error", nullptr, true},
      {false, 0x4F, 1, FaultKind::Critical, 2, 0x15, "\r\n", "Disk not ready", nullptr, true},
      {false, 0x4E, 4, FaultKind::Critical, 2, 0x15, zapped, "Disk not ready", nullptr, true},
      {false, 0x4E, 4, FaultKind::DosError, 2, 0, zapped, nullptr, "  File M.SRC not found\r\n", true},
  };
  for (const Row& row : rows) {
    const std::string what = std::string(row.copy ? "PRJDUP" : "PRJZAP") + " call " +
                             std::to_string(row.function) + "h #" + std::to_string(row.nth) +
                             " code " + std::to_string(row.code);
    emutest::Reset();
    emutest::SetDosVersion(5);
    out.clear();
    Write("p.mak", row.copy ? Project({"M.FRM", "N.FRM"}) : Project({"M.SRC"}));
    Write("m.frm", "m");
    Write("n.frm", "n");
    Write("m.src", "m");
    mkdir("out", 0755);
    unlink("out/P.MAK");
    emutest::SetCommandTail(row.copy ? "p out" : "p");
    FeedKeys("y");
    Fault(row.function, row.nth, row.kind, row.code, row.extended);
    const int code = ExpectEnd([&] { row.copy ? CopyRun() : DeleteRun(); });
    if (row.fatal != nullptr) {
      EXPECT_EQ(code, 255) << what;
      EXPECT_TRUE(std::regex_match(
          out, std::regex(std::regex_replace(row.before, std::regex(R"([().?'])"), R"(\$&)") +
                          FatalLine(row.fatal, row.copy ? "PRJDUP" : "PRJZAP"))))
          << what << ": " << out;
    } else {
      EXPECT_EQ(code, 0) << what;
      EXPECT_EQ(out, std::string(row.before) + row.after) << what;
    }
    EXPECT_FALSE(Exists("out/P.MAK")) << what << ": nothing is copied";
    if (!row.copy) {
      EXPECT_EQ(Exists("m.src"), row.memberKept) << what;
    }
  }
}

// A file replaced by a FIFO between the test and the open never keeps the tools waiting:
// the copy refuses it as a device, the reader fails to read it.
TEST_F(Runs, AFifoInAFilesPlaceIsNeverWaitedOn) {
  struct Row {
    bool copy;
    int open;        // the n-th open (3Dh): 1 the reader's, 2 the project copy's, 3 the member's
    const char* file;
    mode_t mode;     // of the FIFO: read-only ones are opened for reading only
    const char* before;
    const char* fatal;  // or nullptr: the output is before + "Error occured while copying"
  };
  const char* upToMember =
      "Copying P.MAK       \r\n  Copying P.MAK        to OUT\\P.MAK       \r\n"
      "  Copying M.FRM to OUT\\M.FRM\r\n";
  const Row rows[] = {
      {true, 3, "m.frm", 0644, upToMember, nullptr},
      {true, 3, "m.frm", 0444, upToMember, nullptr},
      {true, 1, "p.mak", 0644, "Copying P.MAK       \r\n", "Path/File access error"},
      {true, 1, "p.mak", 0444, "Copying P.MAK       \r\n", "Path/File access error"},
      {false, 1, "p.mak", 0444, "\r\n", "Path/File access error"},
  };
  for (const Row& row : rows) {
    const std::string what = std::string(row.file) + " at open " + std::to_string(row.open);
    emutest::Reset();
    out.clear();
    unlink("p.mak");
    unlink("m.frm");
    Write("p.mak", Project({"M.FRM"}));
    Write("m.frm", "m");
    mkdir("out", 0755);
    unlink("out/P.MAK");
    emutest::SetCommandTail(row.copy ? "p out" : "p");
    FeedKeys("y");
    const std::string file = row.file;
    const mode_t mode = row.mode;
    emutest::BeforeCall(0x3D, row.open, [file, mode] {
      unlink(file.c_str());
      ASSERT_EQ(mkfifo(file.c_str(), mode), 0);
    });
    const int code = ExpectEnd([&] { row.copy ? CopyRun() : DeleteRun(); });
    if (row.fatal == nullptr) {
      EXPECT_EQ(code, 0) << what;
      EXPECT_EQ(out, std::string(row.before) + "Error occured while copying\r\n") << what;
      EXPECT_FALSE(Exists("out/M.FRM")) << what;
    } else {
      EXPECT_EQ(code, 255) << what;
      EXPECT_TRUE(std::regex_match(out, std::regex(std::string(row.before) +
                                                   FatalLine(row.fatal, row.copy ? "PRJDUP" : "PRJZAP"))))
          << what << ": " << out;
    }
    EXPECT_EQ(emutest::OpenFileHandles(), 0) << what;
  }
}

}  // namespace
