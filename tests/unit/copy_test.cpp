#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>

#include "copy/copy_command_line.h"
#include "copy/copy_record.h"
#include "copy/file_copy.h"
#include "shared/dos_errors.h"
#include "test_support.h"

namespace {

using emutest::FaultKind;

class CopyService : public EmulationTest {
 protected:
  void SetUp() override {
    EmulationTest::SetUp();
    for (int i = 0; i < 10000; ++i) data_.push_back(static_cast<char>(i * 7));
    Write("src.bin", data_);
    timespec times[2] = {{0, UTIME_OMIT}, {1234567890, 123456789}};
    utimensat(AT_FDCWD, "src.bin", times, 0);
    MakeDir("out");
  }
  // Copies with a buffer of the given length; gives the stage.
  int16_t Copy(const char* from, const char* to, int bufferLength = kCopyBlock) {
    Str buffer = Str::Spaces(bufferLength);
    int16_t stage = -1;
    CopyOneFile(Str(from), Str(to), buffer, stage);
    EXPECT_EQ(buffer.Len(), bufferLength);
    EXPECT_EQ(emutest::OpenFileHandles(), 0) << "a handle was left open";
    return stage;
  }
  std::string data_;
};

TEST_F(CopyService, CopiesBytesAndExactTime) {
  const uint32_t vector = emutest::CriticalVector();
  EXPECT_EQ(Copy("SRC.BIN", "OUT\\DEST.BIN  "), 2);
  EXPECT_EQ(ErrorCode, 0);
  EXPECT_EQ(Read("out/DEST.BIN"), data_);
  const struct stat st = Stat("out/DEST.BIN");
  EXPECT_EQ(st.st_mtim.tv_sec, 1234567890);
  EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
  EXPECT_EQ(emutest::CriticalVector(), vector);
}

TEST_F(CopyService, BlockSizesAndEdgeSizes) {
  for (int size : {0, 4096, 4097}) {
    Write("s.bin", data_.substr(0, size));
    EXPECT_EQ(Copy("S.BIN", "OUT\\S.BIN"), 2);
    EXPECT_EQ(ErrorCode, 0);
    EXPECT_EQ(Read("out/S.BIN"), data_.substr(0, size)) << size;
  }
  EXPECT_EQ(Copy("SRC.BIN", "OUT\\B65.BIN", 65), 2);
  EXPECT_EQ(Read("out/B65.BIN"), data_);
  EXPECT_EQ(Copy("SRC.BIN", "OUT\\B64.BIN", 64), 0);
  EXPECT_EQ(ErrorCode, 83);
  EXPECT_FALSE(Exists("out/B64.BIN"));
}

TEST_F(CopyService, ReplacesAnExistingFileButNotAReadOnlyOne) {
  Write("out/OLD.BIN", "old old old old old old");
  EXPECT_EQ(Copy("SRC.BIN", "OUT\\old.bin"), 2);
  EXPECT_EQ(Read("out/OLD.BIN"), data_);
  Write("out/RO.BIN", "keep");
  SetReadOnly("out/RO.BIN");
  EXPECT_EQ(Copy("SRC.BIN", "OUT\\RO.BIN"), 2);
  EXPECT_EQ(ErrorCode, 87);
  EXPECT_EQ(Read("out/RO.BIN"), "keep");
}

TEST_F(CopyService, AReadOnlySourceGivesANormalCopy) {
  SetReadOnly("src.bin");
  EXPECT_EQ(Copy("SRC.BIN", "OUT\\RW.BIN"), 2);
  EXPECT_EQ(ErrorCode, 0);
  EXPECT_NE(Stat("out/RW.BIN").st_mode & S_IWUSR, 0u);
}

// Writes are acknowledged early only into reserved space: with the reservation refused,
// every write of the copy reaches the file before it is answered; either way the copy is
// whole and has the source's exact time (set after the last write-out).
TEST_F(CopyService, WritesAreHeldOnlyInReservedSpace) {
  std::string big;
  for (int i = 0; i < 3 << 20; ++i) big.push_back(static_cast<char>(i * 31 + i / 4096));
  Write("big.bin", big);
  timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 987654321}};
  utimensat(AT_FDCWD, "big.bin", times, 0);
  struct Row {
    int refuse;  // the n-th reservation refused (0: none)
    bool held;   // writes were answered before they reached the file
  };
  for (const Row row : {Row{0, true}, Row{1, false}}) {
    emutest::Reset();
    emutest::CaptureOutput(&out);
    emutest::RefuseReservation(row.refuse);
    EXPECT_EQ(Copy("BIG.BIN", "OUT\\BIG.BIN"), 2) << row.refuse;
    EXPECT_EQ(ErrorCode, 0) << row.refuse;
    EXPECT_EQ(emutest::HeldWrites() > 0, row.held) << row.refuse;
    EXPECT_TRUE(Read("out/BIG.BIN") == big) << row.refuse;
    const struct stat st = Stat("out/BIG.BIN");
    EXPECT_EQ(st.st_mtim.tv_sec, 1700000000) << row.refuse;
    EXPECT_EQ(st.st_mtim.tv_nsec, 987654321) << row.refuse;
    // No reservation is kept past the copy's end.
    EXPECT_LE(st.st_blocks * 512, static_cast<long>(big.size()) + 4096) << row.refuse;
  }
}

// Held writes, then a full disk: a source that grows while it is copied outgrows the space
// reserved for its size; the next reservation is refused, what is held goes out, and the
// write that then meets the full disk comes back short, so the partial copy is deleted.
TEST_F(CopyService, AFullDiskAfterHeldWritesLeavesNoPartialCopy) {
  Write("grows.bin", std::string(3 << 20, 'g'));
  emutest::BeforeCall(0x3F, 300, [] {
    std::ofstream f("grows.bin", std::ios::app | std::ios::binary);
    f << std::string(2 << 20, 'h');
  });
  emutest::RefuseReservation(2);
  Fault(0x40, 800, FaultKind::ShortWrite, 100);  // past the 3 MiB first reserved
  EXPECT_EQ(Copy("GROWS.BIN", "OUT\\GROWS.BIN"), 2);
  EXPECT_EQ(ErrorCode, 61);
  EXPECT_GT(emutest::HeldWrites(), 700) << "the first 3 MiB were held";
  EXPECT_FALSE(Exists("out/GROWS.BIN"));
}

// An existing destination is compared with the source before anything is written to it:
// one that holds the source's bytes is left as it is (no create, so a source reached by a
// route the identity test cannot see keeps its bytes) and only gets the source's time;
// any difference, wherever it lies, gives a whole new copy.
TEST_F(CopyService, AnExistingDestinationIsComparedBeforeItIsReplaced) {
  const auto changed = [this](size_t at) {
    std::string other = data_;
    other[at] = static_cast<char>(other[at] ^ 1);
    return other;
  };
  struct Row {
    const char* what;
    std::string existing;
    int bufferLength;
    bool created;
  };
  const Row rows[] = {
      {"identical", data_, kCopyBlock, false},
      {"identical, odd halves", data_, 65, false},
      {"last byte differs", changed(data_.size() - 1), kCopyBlock, true},
      {"last byte differs, odd halves", changed(data_.size() - 1), 65, true},
      {"first byte differs", changed(0), kCopyBlock, true},
      // Halves of 37 bytes: the blocks end in bytes that fill no machine word.
      {"identical, halves of 37 bytes", data_, 75, false},
      {"last byte differs, halves of 37 bytes", changed(data_.size() - 1), 75, true},
      {"a byte inside a word", changed(4099), kCopyBlock, true},
      {"a byte of the second half of a block", changed(3000), kCopyBlock, true},
      {"shorter", data_.substr(0, 4096), kCopyBlock, true},
      {"longer", data_ + "x", kCopyBlock, true},
      {"empty", "", kCopyBlock, true},
  };
  for (const Row& row : rows) {
    Write("out/DEST.BIN", row.existing);
    timespec old[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
    utimensat(AT_FDCWD, "out/DEST.BIN", old, 0);
    const ino_t inode = Stat("out/DEST.BIN").st_ino;
    emutest::StartTrace();
    EXPECT_EQ(Copy("SRC.BIN", "OUT\\DEST.BIN", row.bufferLength), 2) << row.what;
    EXPECT_EQ(ErrorCode, 0) << row.what;
    const std::vector<uint16_t> calls = emutest::Trace();
    const bool created = std::any_of(calls.begin(), calls.end(), [](uint16_t ax) { return ax >> 8 == 0x3C; });
    EXPECT_EQ(created, row.created) << row.what;
    EXPECT_TRUE(Read("out/DEST.BIN") == data_) << row.what;
    const struct stat st = Stat("out/DEST.BIN");
    EXPECT_EQ(st.st_mtim.tv_sec, 1234567890) << row.what;
    EXPECT_EQ(st.st_mtim.tv_nsec, 123456789) << row.what;
    if (!row.created) {
      EXPECT_EQ(st.st_ino, inode) << row.what;
    }
    EXPECT_TRUE(Read("src.bin") == data_) << row.what;
  }
  // A read-only destination is refused and left as it was, identical or not.
  for (const std::string& existing : {data_, changed(9)}) {
    chmod("out/RO.BIN", 0644);
    Write("out/RO.BIN", existing);
    SetReadOnly("out/RO.BIN");
    EXPECT_EQ(Copy("SRC.BIN", "OUT\\RO.BIN"), 2);
    EXPECT_EQ(ErrorCode, 87);
    EXPECT_TRUE(Read("out/RO.BIN") == existing);
  }
}

// A source that loses its bytes to the create (another program wrote it meanwhile: it was
// the destination by a route the comparison could not see) fails the copy, whatever its
// size: one of k x 4 GiB is not taken for an empty one. Sparse sources, and a destination
// that differs in size, so that nothing of them is read before the create.
TEST_F(CopyService, ASourceThatTheCreateEmptiedFailsTheCopyWhateverItsSize) {
  for (uint64_t size : {10ull, 0x100000000ull, 0x200000000ull, 0x10000000Cull}) {
    ASSERT_EQ(truncate("src.bin", static_cast<off_t>(size)), 0);
    Write("out/DEST.BIN", "differs");
    emutest::BeforeCall(0x3C, 1, [] { ASSERT_EQ(truncate("src.bin", 0), 0); });
    EXPECT_EQ(Copy("SRC.BIN", "OUT\\DEST.BIN"), 2) << size;
    EXPECT_NE(ErrorCode, 0) << size << ": an emptied source is no copy";
  }
}

// Runs check once for each call of a traced run (the service's frame left out), with that
// call armed to fail with DOS error 5, then once with it a critical error (drive not ready);
// what names the fault for the messages.
void ForEachFaultOf(const std::vector<uint16_t>& calls, std::map<uint8_t, int>& seen,
                    const std::function<void(const emutest::Fault&, const std::string& what)>& check) {
  for (uint16_t ax : calls) {
    const auto function = static_cast<uint8_t>(ax >> 8);
    const int nth = ++seen[function];
    if (function == 0x25 || function == 0x35 || function == 0x30) continue;  // the frame
    for (const bool critical : {false, true}) {
      const std::string what = Hex(std::string(1, static_cast<char>(function))) + " #" +
                               std::to_string(nth) + (critical ? " critical" : " error 5");
      check({function, nth, critical ? FaultKind::Critical : FaultKind::DosError,
             static_cast<uint16_t>(critical ? 2 : 5)},
            what);
    }
  }
}

// A failure anywhere in the comparison never gives a short or mixed copy reported whole:
// the copy is whole, or it failed and the destination holds what it held.
TEST_F(CopyService, FailuresWhileComparingNeverShortenTheCopy) {
  const std::string old = data_.substr(0, data_.size() - 1) + "!";
  Write("out/DEST.BIN", old);
  emutest::StartTrace();
  ASSERT_EQ(Copy("SRC.BIN", "OUT\\DEST.BIN"), 2);
  std::vector<uint16_t> calls = emutest::Trace();
  // The calls up to the create: the comparison.
  calls.erase(std::find_if(calls.begin(), calls.end(), [](uint16_t ax) { return ax >> 8 == 0x3C; }),
              calls.end());
  std::map<uint8_t, int> seen;
  int faults = 0;
  ForEachFaultOf(calls, seen, [&](const emutest::Fault& fault, const std::string& what) {
    Write("out/DEST.BIN", old);
    emutest::ClearFaults();
    emutest::ArmFault(fault);
    Copy("SRC.BIN", "OUT\\DEST.BIN");
    ++faults;
    const std::string after = Read("out/DEST.BIN");
    if (ErrorCode == 0) {
      EXPECT_TRUE(after == data_) << what << ": reported whole, and it must be";
    } else {
      EXPECT_TRUE(after == old) << what << ": a failed comparison leaves the destination as it was";
    }
    if (fault.kind == FaultKind::Critical) {
      EXPECT_EQ(ErrorCode, 71) << what;
    }
    EXPECT_TRUE(Read("src.bin") == data_) << what;
  });
  EXPECT_GT(seen[0x42], 0) << "the sizes are compared";
  EXPECT_GT(seen[0x3F], 1) << "the bytes are compared";
  EXPECT_GT(faults, 10);
}

// The source mounted onto OUT\DEST.BIN for the life of the object, where root may mount.
struct SourceMountedOnDest {
  SourceMountedOnDest() {
    std::ofstream("out/DEST.BIN").close();
    done = geteuid() == 0 && mount("src.bin", "out/DEST.BIN", nullptr, MS_BIND, nullptr) == 0;
  }
  ~SourceMountedOnDest() {
    if (done) umount2("out/DEST.BIN", MNT_DETACH);
  }
  bool done = false;
};

// The source itself under the destination's name, by a route no identity shows the
// platform (a file bind-mounted there): whatever call of the copy fails, the source keeps
// every byte, and a copy reported whole is whole.
TEST_F(CopyService, ASourceReachedByAnotherRouteIsNeverEmptied) {
  const SourceMountedOnDest mounted;
  if (!mounted.done) GTEST_SKIP() << "a bind mount needs root";
  // A copy beside it, so that a listing of the directory is kept (it shows the file beneath).
  Copy("SRC.BIN", "OUT\\BESIDE.BIN");
  emutest::StartTrace();
  Copy("SRC.BIN", "OUT\\DEST.BIN");
  const std::vector<uint16_t> calls = emutest::Trace();
  ASSERT_TRUE(Read("src.bin") == data_);
  std::map<uint8_t, int> seen;
  ForEachFaultOf(calls, seen, [&](const emutest::Fault& fault, const std::string& what) {
    emutest::ClearFaults();
    Copy("SRC.BIN", "OUT\\BESIDE.BIN");
    emutest::ArmFault(fault);
    Copy("SRC.BIN", "OUT\\DEST.BIN");
    EXPECT_TRUE(Read("src.bin") == data_) << what << ": the source lost bytes";
  });
}

// Another program writes to the source while the copy compares it with its own alias: the
// comparison sees two different files where there is one, and the create empties it. That
// loss cannot be undone, but it must not be reported as a copy.
TEST_F(CopyService, ASourceEmptiedByTheCreateIsNoCopy) {
  const SourceMountedOnDest mounted;
  if (!mounted.done) GTEST_SKIP() << "a bind mount needs root";
  Copy("SRC.BIN", "OUT\\BESIDE.BIN");  // a kept listing, which shows the file beneath
  emutest::BeforeCall(0x3F, 2, [] {  // between the source's first read and the other's
    const int fd = open("src.bin", O_WRONLY);
    EXPECT_EQ(pwrite(fd, "#", 1, 0), 1);
    close(fd);
  });
  Copy("SRC.BIN", "OUT\\DEST.BIN");
  const std::string after = Read("src.bin");
  if (ErrorCode == 0) {
    EXPECT_EQ(after.size(), data_.size()) << "a copy was reported, and the source is gone";
    EXPECT_TRUE(after == Read("out/BESIDE.BIN").replace(0, 1, "#"));
  }
}

// A mount namespace of the test process's own, where root may mount (nothing mounted in it
// outlives the process), and the directory out, which can be made to take no new file.
struct PrivateMounts {
  PrivateMounts() {
    ready = geteuid() == 0 && unshare(CLONE_NEWNS) == 0 &&
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  }
  ~PrivateMounts() {
    SetOutFlags(0);
    for (const std::string& m : mounts) umount2(m.c_str(), MNT_DETACH);
  }
  bool Bind(const char* from, const char* onto) {
    if (mount(from, onto, nullptr, MS_BIND, nullptr) != 0) return false;
    mounts.push_back(onto);
    return true;
  }
  // Immutable: not even root can make a file in it; its files can still be written.
  bool SetOutFlags(int flags) {
    const int fd = open("out", O_RDONLY | O_DIRECTORY);
    const bool set = fd >= 0 && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    if (fd >= 0) close(fd);
    return set;
  }
  // The same for any directory, its other flags kept.
  static bool MakeImmutable(const char* dir, bool immutable) {
    const int fd = open(dir, O_RDONLY | O_DIRECTORY);
    int flags = 0;
    bool set = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = immutable ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    set = set && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    if (fd >= 0) close(fd);
    return set;
  }
  bool ready = false;
  std::vector<std::string> mounts;
};

// Between the comparison and the create, another program puts a file at the destination's
// name that the comparison never saw: where it found no file, or found another one. The
// create refuses it, whatever it is: the copy fails and leaves it whole. Through a
// destination directory replaced by a link to the source's own, that file is the source,
// which a failed write's clean-up would otherwise delete.
TEST_F(CopyService, TheCreateReplacesOnlyWhatTheComparisonSaw) {
  struct Row {
    const char* what;
    const char* earlier;  // what the destination holds before the copy (null: nothing)
    const char* dest;
    std::function<void()> change;
    const char* left;  // the file the name leads to afterwards, and what it holds
    bool sourceThere;  // ... which is the source
  };
  const Row rows[] = {
      {"a file put where there was none", nullptr, "OUT\\DEST.BIN", [] { Write("out/DEST.BIN", "theirs"); },
       "out/DEST.BIN", false},
      {"a link to the source put where there was none", nullptr, "OUT\\DEST.BIN",
       [] { ASSERT_EQ(link("src.bin", "out/DEST.BIN"), 0); }, "out/DEST.BIN", true},
      {"another file put in place of the one compared", "an older copy", "OUT\\DEST.BIN",
       [] {
         Write("out/new", "theirs");
         ASSERT_EQ(rename("out/new", "out/DEST.BIN"), 0);
       },
       "out/DEST.BIN", false},
      {"the directory made a link to the source's own", nullptr, "OUT\\SRC.BIN",
       [] {
         ASSERT_EQ(rename("out", "out.old"), 0);
         ASSERT_EQ(symlink(".", "out"), 0);
       },
       "src.bin", true},
  };
  for (const Row& row : rows) {
    for (const bool writeFails : {false, true}) {
      const std::string what = std::string(row.what) + (writeFails ? ", a write failing" : "");
      if (row.earlier != nullptr) Write("out/DEST.BIN", row.earlier);
      const std::string before = row.sourceThere ? data_ : "theirs";
      emutest::BeforeCall(0x3C, 1, row.change);
      if (writeFails) Fault(0x40, 1, emutest::FaultKind::ShortWrite, 100);
      Copy("SRC.BIN", row.dest);
      EXPECT_NE(ErrorCode, 0) << what;
      EXPECT_TRUE(Exists(row.left) && Read(row.left) == before) << what;
      EXPECT_TRUE(Read("src.bin") == data_) << what;
      ASSERT_EQ(system("rm -rf out out.old && mkdir out"), 0);
      emutest::Reset();
      emutest::CaptureOutput(&out);
    }
  }
}

// The same change a step later, after the create's own look and just before its stage looks
// at the name again, or later still, when a copy whose write failed is discarded: the stage
// refuses what is not the file the look found, and the clean-up removes only from the
// directory the stage found, whether the copy is written aside or in place (the directory
// takes no new file). The source keeps every byte.
TEST_F(CopyService, TheStageReplacesOnlyWhatTheCreateFound) {
  // The source spelled as the destination is, so that the name the create found leads to it.
  ASSERT_EQ(rename("src.bin", "SRC.BIN"), 0);
  const bool root = geteuid() == 0;
  const auto clear = [] {
    PrivateMounts::MakeImmutable(".", false);
    PrivateMounts::MakeImmutable("out.old/d", false);
    ASSERT_EQ(system("rm -rf out out.old && mkdir -p out/d"), 0);
  };
  // 0: as the stage begins; 4: as a copy whose write failed is discarded, with the earlier
  // file the name held.
  for (const auto& [at, writeFails] : {std::pair{0, false}, std::pair{0, true}, std::pair{4, true}}) {
    for (const bool inPlace : {false, true}) {
      if (inPlace && !(root && PrivateMounts::MakeImmutable(".", false))) continue;  // no such flag here
      const std::string what = std::string(at == 4 ? "at the clean-up, " : "") + (inPlace ? "in place" : "aside") +
                               (writeFails ? ", a write failing" : "");
      clear();
      Write("out/d/SRC.BIN", "an older copy");
      // Written in place from the start where the swap comes after the stage.
      if (inPlace && at == 4) {
        ASSERT_TRUE(PrivateMounts::MakeImmutable("out/d", true));
      }
      emutest::AtCommitSteps([inPlace, at = at](int step) {
        if (step != at) return;
        ASSERT_EQ(rename("out", "out.old"), 0);
        MakeDir("out");
        ASSERT_EQ(symlink("..", "out/d"), 0);
        // The source's directory, which the destination now leads to, takes no new file.
        if (inPlace && at == 0) {
          ASSERT_TRUE(PrivateMounts::MakeImmutable(".", true));
        }
      });
      if (writeFails) Fault(0x40, 1, emutest::FaultKind::ShortWrite, 100);
      Copy("SRC.BIN", "OUT\\D\\SRC.BIN");
      emutest::AtCommitSteps(nullptr);
      PrivateMounts::MakeImmutable(".", false);
      EXPECT_NE(ErrorCode, 0) << what;
      EXPECT_TRUE(Read("SRC.BIN") == data_) << what;
      // Untouched where the stage refused; where the failed copy was discarded, its
      // directory holds nothing like a copy.
      if (at == 0) {
        EXPECT_EQ(Read("out.old/d/SRC.BIN"), "an older copy") << what;
      } else {
        EXPECT_TRUE(!Exists("out.old/d/SRC.BIN") || Read("out.old/d/SRC.BIN").empty()) << what;
      }
      emutest::Reset();
      emutest::CaptureOutput(&out);
    }
  }
  clear();
  ASSERT_EQ(system("rm -rf out && mkdir out"), 0);
  ASSERT_EQ(rename("SRC.BIN", "src.bin"), 0);
}

// Another program puts the source itself at the destination's name (here by a bind mount)
// after the comparison found the destination different and before the create. The create
// refuses a file the comparison never saw: whether the copy would be written in place
// (the directory takes no new file) or aside, the copy fails and the source keeps every
// byte and its time.
TEST_F(CopyService, ASourcePutAtTheNameBeforeTheCreateIsNoCopy) {
  PrivateMounts mounts;
  if (!mounts.ready) GTEST_SKIP() << "a mount namespace of its own needs root";
  for (const bool inPlace : {true, false}) {
    const std::string what = inPlace ? "in place" : "aside";
    Write("out/DEST.BIN", "an older copy");
    if (inPlace && !mounts.SetOutFlags(FS_IMMUTABLE_FL)) GTEST_SKIP() << "no immutable directories here";
    bool bound = false;
    emutest::BeforeCall(0x3C, 1, [&] { bound = mounts.Bind("src.bin", "out/DEST.BIN"); });
    EXPECT_EQ(Copy("SRC.BIN", "OUT\\DEST.BIN"), 2) << what;
    ASSERT_TRUE(bound) << what;
    const struct stat st = Stat("src.bin");
    EXPECT_NE(ErrorCode, 0) << what;
    EXPECT_TRUE(Read("src.bin") == data_) << what;
    EXPECT_TRUE(st.st_mtim.tv_sec == 1234567890 && st.st_mtim.tv_nsec == 123456789) << what;
    mounts.SetOutFlags(0);
    ASSERT_EQ(umount2("out/DEST.BIN", MNT_DETACH), 0);
    mounts.mounts.clear();
    Write("src.bin", data_);
    timespec times[2] = {{0, UTIME_OMIT}, {1234567890, 123456789}};
    utimensat(AT_FDCWD, "src.bin", times, 0);
    emutest::Reset();
    emutest::CaptureOutput(&out);
  }
}

// A source of no bytes over a destination that has some: a copy like any other.
TEST_F(CopyService, AnEmptySourceReplacesADestinationWithBytes) {
  Write("empty.bin", "");
  timespec times[2] = {{0, UTIME_OMIT}, {1234567890, 5}};
  utimensat(AT_FDCWD, "empty.bin", times, 0);
  Write("out/DEST.BIN", data_);
  EXPECT_EQ(Copy("EMPTY.BIN", "OUT\\DEST.BIN"), 2);
  EXPECT_EQ(ErrorCode, 0);
  EXPECT_EQ(Read("out/DEST.BIN"), "");
  EXPECT_EQ(Stat("out/DEST.BIN").st_mtim.tv_nsec, 5);
}

// A read that gives fewer bytes than asked before the end does not end the comparison,
// whichever of its reads it is (the source's or the destination's, the first or a later
// one): a destination that differs only after it is replaced, one that is the same
// throughout is left as it is.
TEST_F(CopyService, ShortReadsAreNoEndOfTheComparison) {
  for (const int nth : {1, 2, 3, 4}) {
    for (const uint16_t cut : {uint16_t{1}, uint16_t{1000}, uint16_t{2047}}) {
      for (const bool same : {false, true}) {
        const std::string what = "read " + std::to_string(nth) + " cut to " + std::to_string(cut) +
                                 (same ? ", identical" : ", the last byte differs");
        emutest::ClearFaults();
        std::string existing = data_;
        if (!same) existing.back() = static_cast<char>(existing.back() ^ 1);
        Write("out/DEST.BIN", existing);
        emutest::ArmFault({0x3F, nth, FaultKind::ShortRead, cut});
        emutest::StartTrace();
        EXPECT_EQ(Copy("SRC.BIN", "OUT\\DEST.BIN"), 2) << what;
        EXPECT_EQ(ErrorCode, 0) << what;
        const std::vector<uint16_t> calls = emutest::Trace();
        EXPECT_EQ(std::any_of(calls.begin(), calls.end(), [](uint16_t ax) { return ax >> 8 == 0x3C; }), !same)
            << what << ": created";
        EXPECT_TRUE(Read("out/DEST.BIN") == data_) << what;
      }
    }
  }
}

// Once the source is open, another program may give its name to another file: the copy
// judges the file it has open, not the one the name shows now. Open as the destination
// itself, it is refused though the name has gone elsewhere; open as another file, it is no
// copy onto itself though the name has come to show the destination.
TEST_F(CopyService, TheSourceIsJudgedByTheFileItHasOpen) {
  ASSERT_EQ(link("src.bin", "out/same.bin"), 0);
  Write("other.bin", data_);
  emutest::BeforeCall(0x57, 1, [] { EXPECT_EQ(rename("other.bin", "src.bin"), 0); });
  EXPECT_EQ(Copy("SRC.BIN", "OUT\\SAME.BIN"), 2);
  EXPECT_EQ(ErrorCode, 75) << "the open source is the destination";
  EXPECT_EQ(Read("out/same.bin"), data_);

  emutest::Reset();
  Write("out/twin.bin", data_);
  emutest::BeforeCall(0x57, 1, [] {
    EXPECT_EQ(link("out/twin.bin", "taken.bin"), 0);
    EXPECT_EQ(rename("taken.bin", "src.bin"), 0);
  });
  EXPECT_EQ(Copy("SRC.BIN", "OUT\\TWIN.BIN"), 2);
  EXPECT_EQ(ErrorCode, 0) << "the open source is another file with the same bytes";
  EXPECT_EQ(Read("out/twin.bin"), data_);
}

// A write-out of held bytes that fails, whatever its cause, fails the copy as a failed
// write does: the error, and no partial copy left (where the file system lets it go).
TEST_F(CopyService, AFailedWriteOutFailsTheCopyWhateverItsCause) {
  struct Row {
    const char* what;
    int error;       // the errno of the injected failure (0: the file made immutable instead)
    size_t size;     // 100 KiB: held to the last write; 3 MiB: written out when 1 MiB is held
  };
  const Row rows[] = {
      {"EPERM", EPERM, 100 << 10},  {"EINVAL", EINVAL, 3 << 20}, {"EIO", EIO, 100 << 10},
      {"ENOSPC", ENOSPC, 3 << 20},  {"made immutable during the copy", 0, 100 << 10},
  };
  for (const Row& row : rows) {
    emutest::Reset();
    emutest::CaptureOutput(&out);
    std::string bytes(row.size, 'b');
    for (size_t i = 0; i < bytes.size(); i += 4093) bytes[i] = static_cast<char>(i);
    Write("s.bin", bytes);
    unlink("out/D.BIN");
    bool immutable = false;
    if (row.error != 0) {
      emutest::FailWriteOut(1, row.error);
    } else {
      emutest::UseUnnamedFiles(false);  // so that the file being written can be reached
      emutest::BeforeCall(0x40, 10, [&immutable] {
        const int fd = open(WrittenAside("out", "D.BIN").c_str(), O_RDONLY);
        int flags = FS_IMMUTABLE_FL;
        immutable = fd >= 0 && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        if (fd >= 0) close(fd);
      });
    }
    EXPECT_EQ(Copy("S.BIN", "OUT\\D.BIN"), 2) << row.what;
    EXPECT_GT(emutest::HeldWrites(), 0) << row.what << ": writes were held";
    EXPECT_EQ(ErrorCode, 61) << row.what;
    if (row.error == 0) {
      if (!immutable) {
        ADD_FAILURE() << "this file system cannot make a file immutable";
        continue;
      }
      // An immutable file cannot be removed: it may stay aside, but never under the name.
      const std::string aside = WrittenAside("out", "D.BIN");
      if (!aside.empty()) {
        const int fd = open(aside.c_str(), O_RDONLY);
        int flags = 0;
        ASSERT_EQ(ioctl(fd, FS_IOC_SETFLAGS, &flags), 0);
        close(fd);
        unlink(aside.c_str());
      }
      EXPECT_FALSE(Exists("out/D.BIN")) << row.what;
    } else {
      EXPECT_FALSE(Exists("out/D.BIN")) << row.what;
    }
    EXPECT_TRUE(Read("s.bin") == bytes) << row.what;
  }
}

// A read that gives fewer bytes than asked before the file's end (FUSE with direct I/O, a
// network file system) is no end: the copy reads on and is whole.
TEST_F(CopyService, ShortReadsAreNoEnd) {
  for (const size_t cap : {size_t{1}, size_t{1000}, size_t{4095}, size_t{65535}}) {
    emutest::Reset();
    emutest::CaptureOutput(&out);
    std::string bytes;
    for (size_t i = 0; i < (cap == 1 ? 5000u : 200000u); ++i) bytes.push_back(static_cast<char>(i * 13 + i / 977));
    Write("s.bin", bytes);
    emutest::CapReads(cap);
    EXPECT_EQ(Copy("S.BIN", "OUT\\S.BIN"), 2) << cap;
    EXPECT_EQ(ErrorCode, 0) << cap;
    EXPECT_TRUE(Read("out/S.BIN") == bytes) << cap << ": " << Read("out/S.BIN").size() << " bytes";
  }
}

struct FailureCase {
  const char* what;
  const char* source;
  const char* dest;
  std::vector<emutest::Fault> faults;
  int16_t stage;
  int16_t error;
  enum { Absent, Partial, Untouched } destAfter;
};

TEST_F(CopyService, FailureTable) {
  const std::string long65(65, 'A');
  const FailureCase cases[] = {
      {"source path empty", "", "OUT\\D.BIN", {}, 1, 64, FailureCase::Absent},
      {"source path of 65", long65.c_str(), "OUT\\D.BIN", {}, 1, 64, FailureCase::Absent},
      {"source missing", "NONE.BIN", "OUT\\D.BIN", {}, 1, 53, FailureCase::Absent},
      {"source directory missing", "NODIR\\X.BIN", "OUT\\D.BIN", {}, 1, 76, FailureCase::Absent},
      {"too many open files", "SRC.BIN", "OUT\\D.BIN", {{0x3D, 1, FaultKind::DosError, 4}}, 1, 78,
       FailureCase::Absent},
      {"critical error at the open", "SRC.BIN", "OUT\\D.BIN", {{0x3D, 1, FaultKind::Critical, 2}}, 1,
       71, FailureCase::Absent},
      {"critical error reading the time", "SRC.BIN", "OUT\\D.BIN",
       {{0x57, 1, FaultKind::Critical, 2}}, 1, 71, FailureCase::Absent},
      {"dest path of 65", "SRC.BIN", long65.c_str(), {}, 2, 64, FailureCase::Absent},
      {"dest directory missing", "SRC.BIN", "NODIR\\D.BIN", {}, 2, 76, FailureCase::Absent},
      {"create denied, attributes unreadable", "SRC.BIN", "OUT\\D.BIN",
       {{0x3C, 1, FaultKind::DosError, 5}, {0x43, 1, FaultKind::DosError, 2}}, 2, 67,
       FailureCase::Absent},
      {"create denied", "SRC.BIN", "OUT\\D.BIN", {{0x3C, 1, FaultKind::DosError, 5}}, 2, 67,
       FailureCase::Absent},  // no such file: its attributes cannot be read
      {"write-protected at the create", "SRC.BIN", "OUT\\D.BIN", {{0x3C, 1, FaultKind::Critical, 0}},
       2, 70, FailureCase::Absent},
      {"read failed", "SRC.BIN", "OUT\\D.BIN", {{0x3F, 2, FaultKind::DosError, 5}}, 2, 75,
       FailureCase::Partial},
      {"short write", "SRC.BIN", "OUT\\D.BIN", {{0x40, 2, FaultKind::ShortWrite, 100}}, 2, 61,
       FailureCase::Absent},
      {"write refused", "SRC.BIN", "OUT\\D.BIN", {{0x40, 1, FaultKind::DosError, 5}}, 2, 61,
       FailureCase::Absent},
      {"drive not ready in the loop", "SRC.BIN", "OUT\\D.BIN", {{0x40, 2, FaultKind::Critical, 2}}, 2,
       71, FailureCase::Partial},
      {"critical error at the time stamp", "SRC.BIN", "OUT\\D.BIN",
       {{0x57, 2, FaultKind::Critical, 2}}, 2, 71, FailureCase::Partial},
      {"critical error closing, short write", "SRC.BIN", "OUT\\D.BIN",
       {{0x40, 1, FaultKind::ShortWrite, 0}, {0x3E, 1, FaultKind::Critical, 2}}, 2, 71,
       FailureCase::Absent},
      {"critical errors at every clean-up step", "SRC.BIN", "OUT\\D.BIN",
       {{0x40, 1, FaultKind::ShortWrite, 0}, {0x3E, 1, FaultKind::Critical, 2},
        {0x41, 1, FaultKind::Critical, 2}, {0x3E, 2, FaultKind::Critical, 2}},
       2, 71, FailureCase::Partial},
      {"onto itself", "SRC.BIN", ".\\src.bin", {}, 2, 75, FailureCase::Untouched},
      {"from a device", "NUL", "OUT\\D.BIN", {}, 1, 75, FailureCase::Absent},
      {"to a device", "SRC.BIN", "OUT\\CON.FRM", {}, 2, 75, FailureCase::Absent},
  };
  for (const FailureCase& c : cases) {
    emutest::ClearFaults();
    unlink("out/D.BIN");
    for (const emutest::Fault& f : c.faults) emutest::ArmFault(f);
    EXPECT_EQ(Copy(c.source, c.dest), c.stage) << c.what;
    EXPECT_EQ(ErrorCode, c.error) << c.what;
    switch (c.destAfter) {
      case FailureCase::Absent:
        EXPECT_FALSE(Exists("out/D.BIN")) << c.what;
        break;
      case FailureCase::Partial:
        EXPECT_TRUE(Exists("out/D.BIN")) << c.what;
        EXPECT_EQ(data_.compare(0, Read("out/D.BIN").size(), Read("out/D.BIN")), 0) << c.what;
        break;
      case FailureCase::Untouched:
        break;
    }
    EXPECT_EQ(Read("src.bin"), data_) << c.what << ": the source must stay as it was";
  }
}

// What a directory holds, in byte order: no temporary file may be left among it.
std::vector<std::string> Entries(const char* path) {
  std::vector<std::string> names;
  if (DIR* d = opendir(path)) {
    while (const dirent* e = readdir(d)) {
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The table's rows over an earlier file under the name and into an empty directory, with the
// new file written unnamed and under a temporary name: a copy that ends before it is whole
// leaves the earlier file, its partial copy ("kept as far as written") or nothing, exactly
// as the table says, and never a temporary file.
TEST_F(CopyService, FailuresOverAnEarlierFileLeaveWhatTheTableSays) {
  enum After { Earlier, Absent, Partial, Whole };
  struct Row {
    const char* what;
    std::vector<emutest::Fault> faults;
    int16_t error;
    After after;
  };
  const Row rows[] = {
      {"success", {}, 0, Whole},
      {"create denied", {{0x3C, 1, FaultKind::DosError, 5}}, 75, Earlier},
      {"read failed", {{0x3F, 2, FaultKind::DosError, 5}}, 75, Partial},
      {"short write", {{0x40, 2, FaultKind::ShortWrite, 100}}, 61, Absent},
      {"write refused", {{0x40, 1, FaultKind::DosError, 5}}, 61, Absent},
      {"drive not ready in the loop", {{0x40, 2, FaultKind::Critical, 2}}, 71, Partial},
      {"critical error at the time stamp", {{0x57, 2, FaultKind::Critical, 2}}, 71, Whole},
      {"critical error closing, short write",
       {{0x40, 1, FaultKind::ShortWrite, 0}, {0x3E, 1, FaultKind::Critical, 2}}, 71, Absent},
      {"critical errors at every clean-up step",
       {{0x40, 2, FaultKind::ShortWrite, 0}, {0x3E, 1, FaultKind::Critical, 2},
        {0x41, 1, FaultKind::Critical, 2}, {0x3E, 2, FaultKind::Critical, 2}},
       71, Partial},
  };
  const std::string earlier = "an earlier copy, longer than none";
  for (const bool unnamed : {true, false}) {
    for (const bool hadEarlier : {true, false}) {
      for (const Row& row : rows) {
        const std::string what = std::string(row.what) + (unnamed ? ", unnamed" : ", named") +
                                 (hadEarlier ? ", over an earlier file" : "");
        emutest::Reset();
        emutest::CaptureOutput(&out);
        emutest::UseUnnamedFiles(unnamed);
        unlink("out/D.BIN");
        if (hadEarlier) Write("out/D.BIN", earlier);
        for (emutest::Fault f : row.faults) {
          // Over an earlier file the copy first closes it, once it has seen that it differs.
          if (hadEarlier && f.function == 0x3E) ++f.nth;
          emutest::ArmFault(f);
        }
        EXPECT_EQ(Copy("SRC.BIN", "OUT\\D.BIN"), 2) << what;
        // A create refused with no file under the name: its attributes cannot be read.
        EXPECT_EQ(ErrorCode, row.after == Earlier && !hadEarlier ? 67 : row.error) << what;
        const After after = row.after == Earlier && !hadEarlier ? Absent : row.after;
        EXPECT_EQ(Entries("out"), after == Absent ? std::vector<std::string>{} : std::vector<std::string>{"D.BIN"})
            << what;
        if (after == Absent) continue;
        const std::string left = Read("out/D.BIN");
        switch (after) {
          case Earlier: EXPECT_EQ(left, earlier) << what; break;
          case Whole: EXPECT_EQ(left, data_) << what; break;
          default:
            EXPECT_LT(left.size(), data_.size()) << what;
            EXPECT_EQ(data_.compare(0, left.size(), left), 0) << what;
        }
      }
    }
  }
}

// Until the delete that follows a failed write, the name still holds the earlier file: the
// partial copy never stands under it.
TEST_F(CopyService, AFailedWriteLeavesTheEarlierFileUntilItsDelete) {
  for (const bool unnamed : {true, false}) {
    emutest::UseUnnamedFiles(unnamed);
    Write("out/D.BIN", "earlier");
    Fault(0x40, 2, FaultKind::ShortWrite, 100);
    std::vector<std::string> atDelete;
    std::string heldAtDelete;
    emutest::BeforeCall(0x41, 1, [&] {
      for (const std::string& name : Entries("out")) {
        if (name.rfind(".D.BIN.prjdup-", 0) != 0) atDelete.push_back(name);  // the new file, named aside
      }
      heldAtDelete = Read("out/D.BIN");
    });
    EXPECT_EQ(Copy("SRC.BIN", "OUT\\D.BIN"), 2);
    EXPECT_EQ(ErrorCode, 61);
    EXPECT_EQ(atDelete, std::vector<std::string>{"D.BIN"}) << unnamed;
    EXPECT_TRUE(heldAtDelete == "earlier") << unnamed;
    EXPECT_EQ(Entries("out"), std::vector<std::string>{}) << unnamed;
  }
}

// A read-only file under the name is refused and left as it was, either way.
TEST_F(CopyService, AReadOnlyEarlierFileIsLeftAsItWas) {
  for (const bool unnamed : {true, false}) {
    emutest::UseUnnamedFiles(unnamed);
    Write("out/RO.BIN", "keep");
    SetReadOnly("out/RO.BIN");
    EXPECT_EQ(Copy("SRC.BIN", "OUT\\RO.BIN"), 2);
    EXPECT_EQ(ErrorCode, 87);
    EXPECT_EQ(Read("out/RO.BIN"), "keep");
    EXPECT_EQ(Entries("out"), std::vector<std::string>{"RO.BIN"});
    unlink("out/RO.BIN");
  }
}

class RunRecord : public EmulationTest {};

// The run's record of the files it has written: found by their exact keys whatever order
// they came in, a name that begins another is a key of its own, and a key added again
// keeps its first companion.
TEST_F(RunRecord, KeysInAnyOrderAndNamesThatArePrefixesOfOthers) {
  struct Case {
    const char* what;
    std::vector<std::string> added;
    std::vector<std::string> absent;
  };
  std::vector<std::string> ascending, descending, shuffled, zigzag;
  for (int i = 0; i < 40; ++i) {
    ascending.push_back("K" + std::to_string(100 + i));
    descending.insert(descending.begin(), ascending.back());
  }
  // 3000 keys in an order that jumps about (a fixed permutation), and from both ends in turn.
  for (int i = 0; i < 3000; ++i) shuffled.push_back("S" + std::to_string(1000 + (i * 1543) % 3000));
  for (int i = 0; i < 1000; ++i) {
    zigzag.push_back("Z" + std::to_string(1000 + i));
    zigzag.push_back("Z" + std::to_string(2999 - i));
  }
  const Case cases[] = {
      {"ascending", ascending, {"K099", "K140", "K1000", ""}},
      {"descending", descending, {"K099", "K140", "K1000", ""}},
      {"shuffled", shuffled, {"S0999", "S4000", "S100", ""}},
      {"from both ends", zigzag, {"Z0999", "Z3000", "Z2000X", ""}},
      {"a prefix first", {"X", "X.FRM"}, {"X.", "X.FR", "X.FRMS", "W", "Y"}},
      {"a prefix last", {"X.FRM", "X"}, {"X.", "X.FR", "X.FRMS", "W", "Y"}},
      {"a key added again", {"B", "A", "B", "C", "A"}, {"AB", "BA"}},
      // File keys: those of one volume begin with the same machine words.
      {"sharing their first words",
       {"VOLUME01K0003", "VOLUME01K0001", "VOLUME02K0001", "VOLUME01K0002", "VOLUME01", "VOLUME0"},
       {"VOLUME01K000", "VOLUME01K0004", "VOLUME00K0001", "VOLUME01K00010", "VOLUME02", "VOLUMF01K0001"}},
  };
  for (const Case& c : cases) {
    KeyTable table;
    for (size_t i = 0; i < c.added.size(); ++i) table.Add(Str(c.added[i].c_str()), Str(std::to_string(i).c_str()));
    for (const std::string& key : c.added) {
      const int at = table.Find(Str(key.c_str()));
      ASSERT_NE(at, 0) << c.what << ": " << key;
      const size_t first = std::find(c.added.begin(), c.added.end(), key) - c.added.begin();
      EXPECT_TRUE(table.From(at) == std::to_string(first).c_str()) << c.what << ": " << key;
    }
    for (const std::string& key : c.absent) EXPECT_EQ(table.Find(Str(key.c_str())), 0) << c.what << ": " << key;
    // Balanced whatever the order: no path longer than twice the binary logarithm.
    const size_t distinct = std::set<std::string>(c.added.begin(), c.added.end()).size();
    EXPECT_LE(table.Height(), 2 * std::bit_width(distinct)) << c.what;
    table.Clear();
    for (const std::string& key : c.added) EXPECT_EQ(table.Find(Str(key.c_str())), 0) << c.what << " cleared: " << key;
    table.Add(Str("again"), Str("1"));
    EXPECT_EQ(table.Height(), 1) << c.what;
    EXPECT_TRUE(table.From(table.Find(Str("again"))) == "1") << c.what;
  }
}

// The table takes as many keys as a list has slots, and never leaves one out: a reservation
// or an add past the last slot ends the tool with "Out of memory" (before the copy that
// could not be recorded), where it used to go on without the key.
TEST_F(RunRecord, HoldsAsManyKeysAsAListHasSlotsAndEndsTheRunRatherThanForgetOne) {
  StartAs("PRJDUP");
  auto key = [](int i) {
    char text[8];
    std::snprintf(text, sizeof text, "%06d", i);
    return Str(text);
  };
  const std::regex fatal(FatalLine("Out of memory", "PRJDUP"));
  KeyTable table;
  for (int i = 1; i <= kMaxStringLength; ++i) table.Add(key(i), key(-i));
  for (int i = 1; i <= kMaxStringLength; ++i) {
    const int at = table.Find(key(i));
    ASSERT_NE(at, 0) << i;
    ASSERT_TRUE(table.From(at) == key(-i)) << i;
  }
  EXPECT_LE(table.Height(), 30);
  table.Add(key(7), Str());  // a key already there takes no slot
  table.Reserve(0);
  EXPECT_EQ(out, "");
  const std::function<void()> past[] = {
      [&] { table.Reserve(1); },
      [&] { table.Add(key(kMaxStringLength + 1), Str()); },
      [&] {
        KeyTable fresh;
        fresh.Reserve(kMaxStringLength + 1);
      },
  };
  for (const auto& f : past) {
    out.clear();
    EXPECT_EQ(ExpectEnd(f), 255);
    EXPECT_TRUE(std::regex_match(out, fatal)) << out;
  }
  EXPECT_EQ(table.Find(key(kMaxStringLength + 1)), 0);
}

class CopyCommandLine : public EmulationTest {};

// The same directory, reached through a path of the given length.
std::string Padded(std::string path, size_t length) {
  while (path.size() + 2 <= length) path.insert(0, ".\\");
  if (path.size() < length) path.insert(path.find('\\'), "\\");  // a doubled separator is one
  return path;
}

TEST_F(CopyCommandLine, EveryOutcome) {
  MakeDir("work");
  MakeDir("proj");
  MakeDir("backup");
  MakeDir("empty");
  Write("work/sales.mak", "");
  Write("work/sales.frm", "");
  Write("work/only.frm", "");
  Write("proj/orders.mak", "");
  ASSERT_EQ(chdir("work"), 0);
  emutest::Reset();
  struct Case {
    std::string tail;
    std::string source;
    std::string dest;
  };
  const std::string longSource = std::string(57, 'a') + "\\" + "sales";  // 63 + ".MAK"
  const Case cases[] = {
      {"", "", ""},
      {"    ", "", ""},
      {"sales ../backup", "SALES.MAK", "..\\BACKUP\\"},
      {"sales.mak ..\\backup\\", "SALES.MAK", "..\\BACKUP\\"},
      {"..\\proj\\*.* c:", "..\\PROJ\\*.MAK", "C:\\"},
      {"sales", "SALES.MAK", ".\\"},
      {"sales.* ..\\backup", "SALES.MAK", "..\\BACKUP\\"},
      {"only.* ..\\backup", "ONLY.MAK", "..\\BACKUP\\"},
      {"sales.frm ..\\backup", "SALES.FRM", "..\\BACKUP\\"},
      {"nothing ..\\backup", "", "X"},
      {"..\\proj\\orders ..\\backup", "", "X"},  // the dots stop the default extension
      {"sales ..\\backup extra", "xx", ""},
      {"nothing ..\\backup extra", "xx", ""},
      {"sales ..\\back?p", "x", ""},
      {"sales ..\\back*", "x", ""},
      {"sales ..\\none", "x", ""},
      {"sales sales.frm", "x", ""},  // a file, not a directory
      {"sales ..\\empty", "SALES.MAK", "..\\EMPTY\\"},
      {"  sales    ..\\backup  ", "SALES.MAK", "..\\BACKUP\\"},
      {"sales\t..\\backup", "", "X"},  // a tab is no separator
      {"sales d:\\backup", "x", ""},   // the host has no drive D:
      {longSource + " ..\\backup", "", "X"},
      {"sales " + Padded("..\\backup", 60), "SALES.MAK", Padded("..\\BACKUP", 60) + "\\"},
      {"sales " + Padded("..\\backup", 61), "x", ""},  // the test pattern is then too long
  };
  for (const Case& c : cases) {
    emutest::SetCommandTail(c.tail);
    Str source, dest;
    ReadCopyCommandLine(source, dest);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(source.Data()), source.Len()), c.source)
        << c.tail;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(dest.Data()), dest.Len()), c.dest)
        << c.tail;
  }
}

}  // namespace
