// Ranges: bytes that a copy writes just as it read them from its source are copied by the
// file system from the source, while a lease shows that nothing opened it for writing
// since; whatever another program does to the source meanwhile, the copy holds the bytes
// the tool read, or the copy fails.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

#include "copy/file_copy.h"
#include "shared/dos_errors.h"
#include "test_support.h"

namespace {

constexpr size_t kBig = (3 << 20) + 1000;  // several write-outs, the last block not whole

std::string Pattern(size_t size, int seed) {
  std::string bytes(size, 0);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 4096 * 7 + seed) & 0xFF);
  return bytes;
}

void PutAt(const char* path, size_t at, const std::string& bytes) {
  const int fd = open(path, O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(at)), static_cast<ssize_t>(bytes.size()));
  close(fd);
}

class Ranges : public EmulationTest {
 protected:
  void SetUp() override {
    EmulationTest::SetUp();
    emutest::CaptureOutput(&out);
    emutest::CopyEverywhere(true);  // the scratch directory is seldom on xfs
    MakeDir("out");
  }
  void Source(const std::string& bytes) {
    Write("src.bin", bytes);
    timespec times[2] = {{0, UTIME_OMIT}, {1600000000, 123456789}};
    utimensat(AT_FDCWD, "src.bin", times, 0);
  }
  int16_t Copy() {
    Str buffer = Str::Spaces(kCopyBlock);
    int16_t stage = -1;
    unlink("out/D.BIN");
    CopyOneFile(Str("SRC.BIN"), Str("OUT\\D.BIN"), buffer, stage);
    EXPECT_EQ(emutest::OpenFileHandles(), 0) << "a handle was left open";
    return stage;
  }
};

// Every byte of a file larger than a megabyte goes as a range; the copy has the
// source's bytes and exact time, and no reservation is left past its end.
TEST_F(Ranges, ACopyOfRangesHasTheSourcesBytesAndTime) {
  struct Row {
    size_t size;
    bool ranges;  // larger than a megabyte: guarded, so copied as ranges
  };
  for (const Row row : {Row{kBig, true}, Row{(1 << 20) + 1, true}, Row{1 << 20, false}}) {
    emutest::Reset();
    emutest::CopyEverywhere(true);
    emutest::CaptureOutput(&out);
    const std::string bytes = Pattern(row.size, 1);
    Source(bytes);
    EXPECT_EQ(Copy(), 2) << row.size;
    EXPECT_EQ(ErrorCode, 0) << row.size;
    EXPECT_EQ(emutest::CopiedBytes(), row.ranges ? row.size : 0) << row.size;
    EXPECT_TRUE(Read("out/D.BIN") == bytes) << row.size;
    const struct stat st = Stat("out/D.BIN");
    EXPECT_EQ(st.st_mtim.tv_sec, 1600000000) << row.size;
    EXPECT_EQ(st.st_mtim.tv_nsec, 123456789) << row.size;
    EXPECT_LE(st.st_blocks * 512, static_cast<long>(row.size) + 4096) << row.size;
  }
}

// A file system that copies nothing between the two files: the held bytes are written, and
// no range is tried again for the file. A copy that fails otherwise fails the copy, as a
// failed write-out does: its error, and no file under the name.
TEST_F(Ranges, ARefusedRangeIsWrittenAndAFailedOneFailsTheCopy) {
  struct Row {
    int nth;  // the n-th range copy fails...
    int error;  // ... with this errno
    bool refused;
  };
  const Row rows[] = {{1, EXDEV, true},  {1, EINVAL, true}, {1, ENOSYS, true}, {1, EOPNOTSUPP, true},
                      {2, EXDEV, true},  {1, EIO, false},   {2, EIO, false},   {1, ENOSPC, false},
                      {3, EPERM, false}};
  const std::string bytes = Pattern(kBig, 2);
  for (const Row& row : rows) {
    emutest::Reset();
    emutest::CopyEverywhere(true);
    emutest::CaptureOutput(&out);
    Source(bytes);
    emutest::FailCopy(row.nth, row.error);
    EXPECT_EQ(Copy(), 2) << row.error;
    EXPECT_EQ(emutest::CopiedBytes(), static_cast<uint64_t>(row.nth - 1) << 20) << row.error;
    if (row.refused) {
      EXPECT_EQ(ErrorCode, 0) << row.error;
      EXPECT_TRUE(Read("out/D.BIN") == bytes) << row.error;
    } else {
      EXPECT_EQ(ErrorCode, 61) << row.error;
      EXPECT_FALSE(Exists("out/D.BIN")) << row.error;
    }
  }
}

// Another program changes the source after the tool read bytes of it and before their range
// is copied: the copy holds the bytes the tool read, never the source's new ones. A change
// that opens nothing for writing leaves the ranges to be copied; a source already open for
// writing (here mapped writable) is never copied from.
TEST_F(Ranges, ASourceChangedBeforeItsRangeIsCopiedGivesTheBytesRead) {
#ifdef PRJ_UNDER_EMULATOR
  GTEST_SKIP() << "qemu-user does not deliver the signal that breaks a lease to the process whose own open waits for it";
#endif
  const std::string bytes = Pattern(kBig, 3);
  const std::string other = Pattern(kBig, 99);
  void* mapped = MAP_FAILED;
  int mappedFd = -1;
  struct Row {
    const char* what;
    std::function<void()> before;  // before the copy
    std::function<void()> during;  // before its 100th write: 400 KiB read and held
    bool ranges;                   // every byte went as a range
    bool atCopy = false;           // during: instead just before the first range is copied
  };
  const Row rows[] = {
      {"overwritten in place", nullptr, [&] { PutAt("src.bin", 0, other.substr(0, 400 << 10)); }, false},
      {"truncated and written again", nullptr,
       [&] {
         ASSERT_EQ(truncate("src.bin", 0), 0);
         PutAt("src.bin", 0, other.substr(0, 400 << 10) + bytes.substr(400 << 10));
       },
       false},
      {"written through a mapping made before the copy",
       [&] {
         mappedFd = open("src.bin", O_RDWR);
         mapped = mmap(nullptr, kBig, PROT_READ | PROT_WRITE, MAP_SHARED, mappedFd, 0);
         ASSERT_NE(mapped, MAP_FAILED);
       },
       [&] { std::memcpy(mapped, other.data(), 400 << 10); }, false},
      {"another file renamed over its name", nullptr,
       [&] {
         Write("other.bin", other);
         ASSERT_EQ(rename("other.bin", "src.bin"), 0);
       },
       true},
      {"opened for reading", nullptr, [] { close(open("src.bin", O_RDONLY)); }, true},
      {"overwritten as the first range is copied", nullptr, [&] { PutAt("src.bin", 0, other.substr(0, 1 << 20)); },
       false, true},
  };
  for (const Row& row : rows) {
    emutest::Reset();
    emutest::CopyEverywhere(true);
    emutest::CaptureOutput(&out);
    Source(bytes);
    if (row.before) row.before();
    bool once = false;
    if (row.atCopy) {
      emutest::BeforeCopy([&] {
        if (!once) row.during();
        once = true;
      });
    } else {
      emutest::BeforeCall(0x40, 100, row.during);
    }
    EXPECT_EQ(Copy(), 2) << row.what;
    EXPECT_EQ(ErrorCode, 0) << row.what;
    EXPECT_TRUE(Read("out/D.BIN") == bytes) << row.what << ": the bytes the tool read";
    if (row.ranges) {
      EXPECT_EQ(emutest::CopiedBytes(), kBig) << row.what;
    } else {
      EXPECT_LT(emutest::CopiedBytes(), kBig) << row.what;
    }
    if (mapped != MAP_FAILED) munmap(mapped, kBig);
    if (mappedFd >= 0) close(mappedFd);
    mapped = MAP_FAILED;
    mappedFd = -1;
  }
}

// Only bytes that a write repeats as they were read, at the offset they were read from, are
// a range: a block changed before its write, or bytes written at another offset, are
// written as given.
TEST_F(Ranges, OnlyBytesWrittenAsTheyWereReadAreARange) {
  struct Row {
    const char* what;
    size_t shift;   // the destination's bytes start this far in
    int changed;    // the block changed before it is written (-1: none)
    bool ranges;
  };
  const Row rows[] = {
      {"as read", 0, -1, true}, {"one block changed", 0, 5, false}, {"at another offset", 100, -1, false}};
  const std::string bytes = Pattern(kBig, 4);
  for (const Row& row : rows) {
    emutest::Reset();
    emutest::CopyEverywhere(true);
    Source(bytes);
    plat::Regs o;
    o.ax = 0x3D00;
    o.ptr = "SRC.BIN";
    plat::Int21(o);
    ASSERT_FALSE(o.carry);
    plat::Regs c;
    c.ax = 0x3C00;
    c.cx = 0;
    c.ptr = "OUT\\D.BIN";
    plat::Int21(c);
    ASSERT_FALSE(c.carry);
    std::string expected(row.shift, 'h');
    uint8_t block[4096];
    std::memset(block, 'h', sizeof block);
    const auto write = [&](uint16_t count) {
      plat::Regs w;
      w.ax = 0x4000;
      w.bx = c.ax;
      w.cx = count;
      w.ptr = block;
      plat::Int21(w);
      ASSERT_FALSE(w.carry);
      ASSERT_EQ(w.ax, count);
    };
    if (row.shift > 0) write(static_cast<uint16_t>(row.shift));
    for (int i = 0;; ++i) {
      plat::Regs rd;
      rd.ax = 0x3F00;
      rd.bx = o.ax;
      rd.cx = sizeof block;
      rd.ptr = block;
      plat::Int21(rd);
      ASSERT_FALSE(rd.carry);
      if (rd.ax == 0) break;
      if (i == row.changed) block[17] ^= 1;
      expected.append(reinterpret_cast<const char*>(block), rd.ax);
      write(rd.ax);
    }
    for (const uint16_t h : {o.ax, c.ax}) {
      plat::Regs cl;
      cl.ax = 0x3E00;
      cl.bx = h;
      plat::Int21(cl);
      ASSERT_FALSE(cl.carry);
    }
    EXPECT_TRUE(Read("out/D.BIN") == expected) << row.what;
    if (row.ranges) {
      EXPECT_EQ(emutest::CopiedBytes(), bytes.size()) << row.what;
    } else {
      EXPECT_LT(emutest::CopiedBytes(), bytes.size()) << row.what;
    }
  }
}

}  // namespace
