// The emulation answers as MS-DOS does, call by call.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include "abi/dos_abi.h"
#include "platform/emulation/listing.h"
#include "platform/emulation/output.h"
#include "platform/platform.h"
#include "test_support.h"

namespace {

class EmulatedDos : public EmulationTest {
 protected:
  // 40h: count bytes to a handle.
  static plat::Regs WriteTo(uint16_t handle, const void* bytes, uint16_t count) {
    plat::Regs w;
    w.ax = 0x4000;
    w.bx = handle;
    w.cx = count;
    w.ptr = bytes;
    plat::Int21(w);
    return w;
  }
  // Find first: "" when nothing was found, else the name, with the DOS error in *error.
  std::string FindFirst(const char* pattern, uint16_t* error = nullptr) {
    plat::Regs r;
    r.ax = 0x1A00;
    r.ptr = &dta_;
    plat::Int21(r);
    r = Call(0x4E00, pattern, dos::kAttrReadOnly | dos::kAttrHidden | dos::kAttrSystem | dos::kAttrArchive);
    if (error != nullptr) *error = r.carry ? r.ax : 0;
    return r.carry ? "" : dta_.name;
  }
  std::vector<std::string> FindAll(const char* pattern) {
    std::vector<std::string> names;
    for (std::string n = FindFirst(pattern); !n.empty();) {
      names.push_back(n);
      plat::Regs r;
      r.ax = 0x4F00;
      plat::Int21(r);
      n = r.carry ? "" : dta_.name;
    }
    return names;
  }
  dos::FindData dta_ = {};
};

TEST_F(EmulatedDos, FindErrorsAreThoseOfMsDos) {
  MakeDir("proj");
  Write("proj/a.mak", "x");
  Write("file.txt", "x");
  struct Case {
    const char* pattern;
    uint16_t error;
  };
  const Case cases[] = {
      {"proj\\*.MAK", 0},      {"proj\\*.FRM", 18},  // no match in an existing directory
      {"none\\*.*", 3},        {"D:\\*.*", 3},       // missing directory, other drive
      {"file.txt\\*.*", 3},    {"proj\\a.b.c", 3},   // a file as directory, malformed
      {"proj\\", 18},          {"proj", 18},         // a directory is never a match
      {"proj\\\\*.*", 0},      {"C:proj/A.MAK   ", 0},  // doubled separator, trailing spaces
      {"proj\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\x", 3},  // above the root
      {"p?oj\\*.*", 3},        // a wildcard in a directory
  };
  for (const Case& c : cases) {
    uint16_t error = 99;
    FindFirst(c.pattern, &error);
    EXPECT_EQ(error, c.error) << c.pattern;
  }
}

TEST_F(EmulatedDos, DirectoryOrderIsByDosNameAndOnlyShortNamesShow) {
  for (const char* n : {"zeta.mak", "Alpha.MAK", "beta.mak", "long-name.mak", "c.makefile",
                        "noext"}) {
    Write(n, "");
  }
  MakeDir("dir.mak");
  EXPECT_EQ(FindAll("*.MAK"), (std::vector<std::string>{"ALPHA.MAK", "BETA.MAK", "ZETA.MAK"}));
  EXPECT_EQ(FindAll("*"), std::vector<std::string>{"NOEXT"});
  EXPECT_EQ(FindAll("*.*").size(), 4u);
}

TEST_F(EmulatedDos, TheFindAreaIsLaidOutAsDosDefinesIt) {
  Write("data.frm", std::string(0x012345, 'd'));
  const timespec times[2] = {{0, UTIME_OMIT}, {1614834368, 0}};  // 2021-03-04 05:06:08 UTC
  ASSERT_EQ(utimensat(AT_FDCWD, "data.frm", times, 0), 0);
  SetReadOnly("data.frm");
  // Whatever the machine, each field has its offset and its low byte first: attributes,
  // time (hour << 11 | minute << 5 | second / 2), date ((year - 1980) << 9 | month << 5 |
  // day), size, then the name.
  const uint8_t expected[] = {0x21, 0xC4, 0x28, 0x64, 0x52, 0x45, 0x23, 0x01, 0x00,
                              'D', 'A', 'T', 'A', '.', 'F', 'R', 'M', 0};
  for (const char* pattern : {"data.frm", "*.frm"}) {  // one name, and a search of the listing
    std::memset(&dta_, 0xEE, sizeof dta_);
    ASSERT_EQ(FindFirst(pattern), "DATA.FRM") << pattern;
    const uint8_t* from = &dta_.attribute;  // 15h
    EXPECT_EQ(std::vector<int>(from, from + sizeof expected),
              std::vector<int>(expected, expected + sizeof expected))
        << pattern;
  }
}

// DOS has 32 bits for a file's size and position: past them the seek to the end and a
// find give the largest it can hold, never the size modulo 2^32 (a file of 4 GiB and 12
// bytes is no file of 12). Sparse files, so that no test writes gigabytes.
TEST_F(EmulatedDos, SizesPast32BitsAreTheLargestDosCanHold) {
  struct Case {
    uint64_t size;
    uint32_t shown;
  };
  const Case cases[] = {{12, 12},
                        {0xFFFFFFFFull, 0xFFFFFFFF},
                        {0x100000000ull, 0xFFFFFFFF},
                        {0x10000000Cull, 0xFFFFFFFF},
                        {0x200000000ull, 0xFFFFFFFF}};
  for (const Case& c : cases) {
    const int fd = open("big.bin", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(c.size)), 0);
    close(fd);
    ASSERT_EQ(FindFirst("BIG.BIN"), "BIG.BIN");
    EXPECT_EQ(dos::Load32(dta_.size), c.shown) << c.size;
    const plat::Regs opened = Call(0x3D00, "BIG.BIN");
    ASSERT_FALSE(opened.carry);
    plat::Regs seek;
    seek.ax = 0x4200 | dos::kSeekEnd;
    seek.bx = opened.ax;
    plat::Int21(seek);
    ASSERT_FALSE(seek.carry);
    EXPECT_EQ((static_cast<uint32_t>(seek.dx) << 16) | seek.ax, c.shown) << c.size;
    plat::Regs closed;
    closed.ax = 0x3E00;
    closed.bx = opened.ax;
    plat::Int21(closed);
  }
}

TEST_F(EmulatedDos, LookupIgnoresCaseAndPrefersTheExactName) {
  Write("Sales.Mak", "mixed");
  Write("SALES.MAK", "upper");
  EXPECT_EQ(Contents("Sales.Mak"), "mixed");  // the exact name wins
  EXPECT_EQ(Contents("sales.mak"), "upper");  // else the first in byte order
  EXPECT_EQ(FindAll("*.MAK"), std::vector<std::string>{"SALES.MAK"});  // shown once
}

// A very large directory is not read for a single name, nor a middling one whose listing
// would serve only the call that read it (the directory was changed just now): the name's
// case spellings are tried instead. The answers are those of a listing, read for the call
// or kept from an earlier one, by every call: the exact name wins,
// whatever it is (a dangling link there is no file, and no case variant stands in for
// it), else the first in byte order; a name DOS cannot hold is not there; a delete takes
// what an open would.
TEST_F(EmulatedDos, LookupsInAVeryLargeDirectoryAnswerAsAListingDoes) {
  for (const char* dir : {"small", "settled", "middling", "large", "wsmall", "wlarge"}) {
    MakeDir(dir);
    const std::string d = dir;
    Write(d + "/mIx.frm", "mIx");
    Write(d + "/MIX.frm", "MIX");
    Write(d + "/aB.frm", "aB");  // twins that differ in case at both ends of the name
    Write(d + "/Ab.frm", "Ab");
    Write(d + "/one.FRM", "one");
    Write(d + "/Exact.Frm", "exact");
    Write(d + "/EXACT.FRM", "upper");
    Write(d + "/m y.frm", "space");
    MakeDir(d + "/sub");
    Write(d + "/sub/x.frm", "x");
    Write(d + "/DG.FRM", "DANG");
    ASSERT_EQ(symlink("nowhere", (d + "/dg.frm").c_str()), 0);  // the exact name dangles
    ASSERT_EQ(symlink("nowhere", (d + "/GN.FRM").c_str()), 0);  // the first in order dangles
    Write(d + "/gn.frm", "gone");
    ASSERT_EQ(symlink("one.FRM", (d + "/lnk.frm").c_str()), 0);
    MakeDir(d + "/SUB2");
    Write(d + "/SUB2/x.frm", "x2");
    ASSERT_EQ(symlink("nowhere", (d + "/sub2").c_str()), 0);
    if (d == "middling" || d == "large" || d == "wlarge") {
      for (int i = 0; i < (d == "middling" ? 1200 : 12000); ++i) Write(d + "/n" + std::to_string(i) + ".dat", "");
    }
  }
  ASSERT_GT(Stat("large").st_size, 256 * 1024) << "large enough to be probed";
  ASSERT_GE(Stat("middling").st_size, 32 * 256) << "large enough to be probed for five letters";
  const std::pair<const char*, const char*> rows[] = {
      {"mix.frm", "MIX"},      // no exact name: the first in byte order
      {"MIX.FRM", "MIX"},
      {"mIx.frm", "mIx"},      // the exact name wins
      {"AB.FRM", "Ab"},        {"ab.frm", "Ab"},       {"aB.frm", "aB"},  // "Ab" sorts before "aB"
      {"ONE.FRM", "one"},      {"exact.frm", "upper"}, {"Exact.Frm", "exact"},
      {"m y.frm", "error 2"},  // a name DOS cannot hold
      {"two.frm", "error 2"},  {"SUB\\X.FRM", "x"}, {"NONE\\X.FRM", "error 3"},
      {"dg.frm", "error 2"},    // the exact name is a dangling link: no file
      {"DG.FRM", "DANG"},       {"Dg.Frm", "DANG"},
      {"gn.frm", "gone"},       {"Gn.Frm", "error 2"},    // the first in byte order dangles
      {"LNK.FRM", "one"},       // a link is read as the file it names
      {"sub2\\x.frm", "error 3"}, {"Sub2\\X.FRM", "x2"},  // on the way, likewise
  };
  // A delete of each name: the error, or the host name that went.
  const std::pair<const char*, const char*> deletes[] = {
      {"dg.frm", "error 2"}, {"Gn.Frm", "error 2"}, {"mix.frm", "MIX.frm"},
      {"Exact.Frm", "Exact.Frm"}, {"exact.frm", "EXACT.FRM"}, {"exact.frm", "error 2"},
  };
  // A small directory twice: as just changed (each call reads it), and as long settled (the
  // listing the first call reads answers the others); these without watches, where the
  // time rule decides and large directories are probed. Then a small and a large one
  // watched: each listing read once, kept by the kernel's reports.
  struct Pass {
    const char* dir;
    int64_t ahead;
    bool watches;
  };
  const Pass passes[] = {{"small", 0, false},    {"settled", 3600, false}, {"middling", 0, false},
                         {"large", 0, false},    {"wsmall", 0, true},      {"wlarge", 0, true}};
  for (const auto& [dir, ahead, watches] : passes) {
    for (const auto& [name, want] : rows) {
      emutest::Reset();  // each row from nothing kept: a kept listing would answer for the probe
      emutest::UseWatches(watches);
      emutest::ClockAhead(ahead);
      const std::string path = std::string(dir) + "\\" + name;
      EXPECT_EQ(Contents(path), want) << dir << " " << name;
      const plat::Regs a = Call(0x4300, path.c_str());
      EXPECT_EQ(a.carry ? "error " + std::to_string(a.ax) : "found",
                std::string(want).rfind("error", 0) == 0 ? want : "found")
          << "attributes of " << dir << " " << name;
      uint16_t error = 0;
      EXPECT_EQ(std::string(FindFirst(path.c_str(), &error).empty() ? "not found" : "found"),
                std::string(want).rfind("error", 0) == 0 ? "not found" : "found")
          << "search for " << dir << " " << name;
    }
    for (const auto& [name, want] : deletes) {
      const std::string d = dir;
      std::vector<std::string> before;
      for (const char* n : {"MIX.frm", "mIx.frm", "Exact.Frm", "EXACT.FRM", "DG.FRM", "gn.frm"}) {
        if (Exists(d + "/" + n)) before.push_back(n);
      }
      emutest::Reset();
      emutest::UseWatches(watches);
      emutest::ClockAhead(ahead);
      const plat::Regs r = Call(0x4100, (d + "\\" + name).c_str());
      std::string gone = r.carry ? "error " + std::to_string(r.ax) : "none";
      for (const std::string& n : before) {
        if (!Exists(d + "/" + n)) gone = r.carry ? "both " + n : n;
      }
      EXPECT_EQ(gone, want) << "delete in " << dir << " " << name;
    }
  }
}

// A listing kept for a settled directory answers later calls only while the directory is
// the one it was and unchanged: another program's change shows even when the directory's
// modification time is put back, and the program's own delete keeps only a listing that
// was current before it.
TEST_F(EmulatedDos, AKeptListingFollowsEveryChangeToItsDirectory) {
  emutest::ClockAhead(3600);  // the directories count as long settled: their listings are kept
  const auto putTimeBack = [](const std::string& dir, const struct stat& was) {
    const timespec times[2] = {was.st_atim, was.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, dir.c_str(), times, 0), 0);
  };
  struct Row {
    const char* what;
    std::function<void(const std::string& dir, const struct stat& was)> change;
    const char* name;
    const char* want;
  };
  const Row rows[] = {
      {"a file added, the time put back",
       [&](const std::string& d, const struct stat& was) {
         Write(d + "/b.frm", "b");
         putTimeBack(d, was);
       },
       "B.FRM", "b"},
      {"a file removed, the time put back",
       [&](const std::string& d, const struct stat& was) {
         ASSERT_EQ(unlink((d + "/a.frm").c_str()), 0);
         putTimeBack(d, was);
       },
       "A.FRM", "error 2"},
      {"another directory in its place, with its time",
       [&](const std::string& d, const struct stat& was) {
         ASSERT_EQ(rename(d.c_str(), (d + ".old").c_str()), 0);
         MakeDir(d);
         Write(d + "/b.frm", "new");
         putTimeBack(d, was);
       },
       "B.FRM", "new"},
      {"another program's file, then the program's own delete",
       [&](const std::string& d, const struct stat&) {
         Write(d + "/b.frm", "b");
         const std::string own = d + "\\E.FRM";
         const plat::Regs r = Call(0x4100, own.c_str());
         ASSERT_FALSE(r.carry);
       },
       "B.FRM", "b"},
  };
  int i = 0;
  // Watched, the kernel reports each change; not watched, the versions tell.
  for (const bool watches : {true, false})
  for (const Row& row : rows) {
    SCOPED_TRACE(watches ? "watched" : "not watched");
    emutest::Reset();
    emutest::UseWatches(watches);
    emutest::ClockAhead(3600);
    const std::string d = "d" + std::to_string(i++);
    MakeDir(d);
    Write(d + "/a.frm", "a");
    Write(d + "/E.FRM", "e");
    EXPECT_EQ(Contents(d + "\\B.FRM"), "error 2") << row.what;  // the listing is read and kept
    row.change(d, Stat(d));
    EXPECT_EQ(Contents(d + "\\" + row.name), row.want) << row.what;
    std::string pattern = d + "\\*.FRM";
    const std::vector<std::string> found = FindAll(pattern.c_str());
    EXPECT_EQ(std::count(found.begin(), found.end(), row.name), row.want[0] == 'e' ? 0 : 1) << row.what;
  }
}

constexpr int64_t kSecond = 1000000000;

int64_t Nanoseconds(const timespec& t) { return int64_t{t.tv_sec} * kSecond + t.tv_nsec; }

// The clock that changes are stamped with, as the system reads it to judge them.
int64_t ChangeClockNow() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return Nanoseconds(now);
}

// The host path of a directory below the current one, as the kept listings are keyed.
std::string HostPath(const std::string& dir) {
  char cwd[4096];
  return std::string(getcwd(cwd, sizeof cwd)) + "/" + dir;
}

// Runs look with the judging clock set at exactly `after` nanoseconds past the last change
// of dir, and gives whether dir's listing is then kept as settled. The clock advances in
// ticks: a run during which it moved on judged another distance, so it is run again.
bool KeptAsSettled(const std::string& dir, int64_t after, const std::function<void()>& look) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    emutest::Reset();
    emutest::UseWatches(false);  // the rule of time, as where no directory is watched
    struct stat st {};
    EXPECT_EQ(stat(dir.c_str(), &st), 0);
    const int64_t before = ChangeClockNow();
    emutest::ClockAheadBy(Nanoseconds(st.st_ctim) + after - before);
    look();
    const bool settled = emu::HasSettledListing(HostPath(dir));
    if (ChangeClockNow() == before) return settled;
  }
  ADD_FAILURE() << "the clock never stayed within one tick for a look";
  return false;
}

// A directory counts as settled, and its listing is kept for later calls, only once more
// than two seconds have passed since its last change by the clock that stamps changes:
// changes within the coarsest time resolution of a file system may leave its version as it
// was. Both the rule itself and the lookups that ask it before a read.
TEST_F(EmulatedDos, ADirectoryIsSettledOnlyMoreThanTwoSecondsAfterItsChange) {
  MakeDir("d");
  Write("d/a.frm", "a");
  struct Row {
    const char* what;
    int64_t after;  // nanoseconds from the directory's last change to the clock's reading
    bool settled;
  };
  const Row rows[] = {
      {"just now", 0, false},
      {"a second before", kSecond, false},
      {"1.5 s before", kSecond * 3 / 2, false},
      {"exactly 2 s before", 2 * kSecond, false},
      {"2 s and a nanosecond before", 2 * kSecond + 1, true},
      {"2.5 s before", kSecond * 5 / 2, true},
      {"3 s before", 3 * kSecond, true},
      {"an hour before", 3600 * kSecond, true},
  };
  struct stat st {};
  ASSERT_EQ(stat("d", &st), 0);
  for (const Row& row : rows) {
    // The rule, for the directory's own version.
    sys::DirectoryVersion version;
    version.changed = {st.st_ctim.tv_sec, static_cast<uint32_t>(st.st_ctim.tv_nsec)};
    bool judged = false;
    for (int attempt = 0; attempt < 100; ++attempt) {
      emutest::Reset();
      const int64_t before = ChangeClockNow();
      emutest::ClockAheadBy(Nanoseconds(st.st_ctim) + row.after - before);
      const bool settled = emu::Settled(version);
      if (ChangeClockNow() != before) continue;
      EXPECT_EQ(settled, row.settled) << row.what;
      judged = true;
      break;
    }
    EXPECT_TRUE(judged) << row.what;
    // A lookup of a missing name reads the listing; a search reads it too.
    EXPECT_EQ(KeptAsSettled("d", row.after, [this] { EXPECT_EQ(Contents("D\\NONE.FRM"), "error 2"); }),
              row.settled)
        << "lookup, " << row.what;
    EXPECT_EQ(KeptAsSettled("d", row.after, [this] { EXPECT_EQ(FindAll("D\\*.FRM").size(), 1u); }), row.settled)
        << "search, " << row.what;
  }
}

// A listing read while its directory was long settled, then changed by the tool itself: the
// change is written into the listing, but it is kept as settled only if the directory is
// still settled after the change, which a change just made is not (another program's change
// right after it could leave the version as it is, and the listing would hide it).
TEST_F(EmulatedDos, AListingSettledBeforeTheToolsOwnChangeIsNotAtIt) {
  const auto createAndClose = [this](const char* path) {
    const plat::Regs r = Call(0x3C00, path);
    ASSERT_FALSE(r.carry);
    plat::Regs c;
    c.ax = 0x3E00;
    c.bx = r.ax;
    plat::Int21(c);
    EXPECT_FALSE(c.carry);
  };
  struct Row {
    const char* what;
    std::function<void()> change;
  };
  const Row rows[] = {
      {"a delete", [this] { EXPECT_FALSE(Call(0x4100, "D\\E.FRM").carry); }},
      {"a create", [&] { createAndClose("D\\NEW.FRM"); }},
      {"a replacing create", [&] { createAndClose("D\\E.FRM"); }},
  };
  for (const Row& row : rows) {
    for (const bool stillSettled : {false, true}) {
      const std::string what = std::string(row.what) + (stillSettled ? ", the clock an hour on" : "");
      std::filesystem::remove_all("d");
      MakeDir("d");
      Write("d/a.frm", "a");
      Write("d/E.FRM", "e");
      emutest::Reset();
      emutest::UseWatches(false);  // the rule of time, as where no directory is watched
      emutest::ClockAhead(3600);  // the directory long settled
      EXPECT_EQ(Contents("D\\B.FRM"), "error 2") << what;
      ASSERT_TRUE(emu::HasSettledListing(HostPath("d"))) << what << ": the listing is kept";
      if (!stillSettled) emutest::ClockAhead(0);  // the change is judged by the true clock
      row.change();
      EXPECT_EQ(emu::HasSettledListing(HostPath("d")), stillSettled) << what;
    }
  }
}

// The tool's own delete takes the entry out of a kept listing: a name it removed is not
// found afterwards, and where a twin of it (the same DOS name, another case) remains, the
// name finds the twin.
TEST_F(EmulatedDos, AnEntryTheToolDeletedIsGoneFromItsKeptListing) {
  emutest::ClockAhead(3600);  // long settled: the listing is kept
  MakeDir("d");
  Write("d/MIX.frm", "MIX");
  Write("d/mIx.frm", "mIx");
  Write("d/one.frm", "one");
  EXPECT_EQ(Contents("D\\MIX.FRM"), "MIX");  // the first in byte order
  EXPECT_FALSE(Call(0x4100, "D\\MIX.FRM").carry);
  EXPECT_FALSE(Exists("d/MIX.frm"));
  ASSERT_TRUE(Exists("d/mIx.frm"));
  EXPECT_EQ(Contents("D\\MIX.FRM"), "mIx") << "the name finds the twin that remains";
  EXPECT_EQ(Call(0x4300, "D\\MIX.FRM").carry, false);
  EXPECT_EQ(FindAll("D\\*.FRM"), (std::vector<std::string>{"MIX.FRM", "ONE.FRM"}));
  EXPECT_FALSE(Call(0x4100, "D\\ONE.FRM").carry);
  EXPECT_EQ(Contents("D\\ONE.FRM"), "error 2");
  EXPECT_EQ(Call(0x4300, "D\\ONE.FRM").ax, 2);
  EXPECT_EQ(Call(0x4100, "D\\ONE.FRM").ax, 2);
  EXPECT_EQ(FindAll("D\\*.FRM"), (std::vector<std::string>{"MIX.FRM"}));
}

// Another program changes the directory of a search in progress between its batches (a
// batch is 32 matches at first): the search gives every entry that is still there exactly
// once, in order, and never one that has gone, whether it goes on with the listing it began
// with or with one read meanwhile by another call.
TEST_F(EmulatedDos, ASearchWhoseDirectoryChangesBetweenItsBatches) {
  struct Row {
    const char* what;
    int64_t ahead;     // seconds: 3600, the listing kept as settled
    bool lookBetween;  // a lookup in the directory between two finds, which reads it again
  };
  const Row rows[] = {{"just changed", 0, false},
                      {"settled", 3600, false},
                      {"just changed, read again meanwhile", 0, true},
                      {"settled, read again meanwhile", 3600, true}};
  const auto name = [](int i) {
    char n[16];
    snprintf(n, sizeof n, "F%03d.DAT", i);
    return std::string(n);
  };
  for (const Row& row : rows) {
    std::filesystem::remove_all("d");
    MakeDir("d");
    for (int i = 0; i < 100; ++i) Write("d/" + name(i), "x");
    emutest::Reset();
    emutest::ClockAhead(row.ahead);
    std::vector<std::string> given{FindFirst("D\\*.DAT")};
    while (given.size() < 20) {
      plat::Regs r;
      r.ax = 0x4F00;
      plat::Int21(r);
      ASSERT_FALSE(r.carry) << row.what;
      given.push_back(dta_.name);
    }
    // Now, with 20 of the first batch given: one given already and several of later
    // batches go, and new names come before and after the search's place.
    for (const int gone : {5, 40, 41, 70, 99}) ASSERT_EQ(unlink(("d/" + name(gone)).c_str()), 0);
    Write("d/A000.DAT", "new");
    Write("d/F0505.DAT", "new");
    Write("d/G000.DAT", "new");
    if (row.lookBetween) {
      EXPECT_EQ(Contents("D\\NONE.DAT"), "error 2");
    }
    for (;;) {
      plat::Regs r;
      r.ax = 0x4F00;
      plat::Int21(r);
      if (r.carry) break;
      given.push_back(dta_.name);
      ASSERT_LT(given.size(), 200u) << row.what;
    }
    std::vector<std::string> want;
    for (int i = 0; i < 100; ++i) {
      if (i != 40 && i != 41 && i != 70 && i != 99) want.push_back(name(i));
    }
    std::vector<std::string> old;  // what the search gave of the names that were there at its start
    for (const std::string& g : given) {
      if (g != "A000.DAT" && g != "F0505.DAT" && g != "G000.DAT") old.push_back(g);
    }
    EXPECT_EQ(old, want) << row.what;
    EXPECT_TRUE(std::is_sorted(given.begin(), given.end())) << row.what;
    EXPECT_EQ(std::count(given.begin(), given.end(), "A000.DAT"), 0) << row.what << ": before its place";
    EXPECT_LE(std::count(given.begin(), given.end(), "G000.DAT"), 1) << row.what;
    EXPECT_LE(std::count(given.begin(), given.end(), "F0505.DAT"), 1) << row.what;
  }
}

// "DIR\." names the directory itself, as "DIR" and "DIR\" do: what each call answers.
TEST_F(EmulatedDos, ADotAfterADirectoryNamesTheDirectory) {
  MakeDir("dir");
  Write("dir/a.frm", "a");
  struct Case {
    uint16_t ax;
    const char* path;
    int answer;  // the error, or (negative) the attributes 43h gives
  };
  const Case cases[] = {
      {0x4300, "DIR\\.", -dos::kAttrDirectory}, {0x4300, "DIR", -dos::kAttrDirectory},
      {0x4300, "DIR\\.\\.", -dos::kAttrDirectory}, {0x4300, "DIR\\.\\A.FRM", -dos::kAttrArchive},
      {0x4300, "NONE\\.", 3},
      {0x3D00, "DIR\\.", 3},  {0x3C00, "DIR\\.", 3}, {0x4100, "DIR\\.", 3}, {0x4E00, "DIR\\.", 18},
      {0x3D00, "DIR", 5},     {0x3C00, "DIR", 5},    {0x4100, "DIR", 5},    {0x4E00, "DIR", 0},
  };
  for (const Case& c : cases) {
    plat::Regs r;
    r.ax = 0x1A00;
    r.ptr = &dta_;
    plat::Int21(r);
    r = Call(c.ax, c.path, c.ax == 0x4E00 ? dos::kAttrDirectory : 0);  // a search for directories too
    const int got = r.carry ? r.ax : c.ax == 0x4300 ? -(r.cx & 0xFF) : 0;
    EXPECT_EQ(got, c.answer) << std::hex << c.ax << " " << c.path;
    if (!r.carry && (c.ax >> 8) == 0x3D) {
      plat::Regs close;
      close.ax = 0x3E00;
      close.bx = r.ax;
      plat::Int21(close);
    }
  }
  EXPECT_EQ(Read("dir/a.frm"), "a");
  EXPECT_EQ(emutest::OpenFileHandles(), 0);
}

std::atomic<int> g_signalsHandled{0};
void NoteSignal(int) { ++g_signalsHandled; }

// Standard output is a pipe of one page whose reader interrupts the tool's write with a
// signal once the page is full: the write takes only part of what it was given (a piece of
// output is two pages), and the rest must follow, every byte once and in order.
TEST_F(EmulatedDos, AWriteToStandardOutputThatTakesOnlyPartIsFollowedByTheRest) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  if (fcntl(fds[1], F_SETPIPE_SZ, 4096) != 4096) GTEST_SKIP() << "no pipe of one page here";
  struct sigaction action {}, saved {};
  action.sa_handler = NoteSignal;  // no SA_RESTART: the write comes back with what it took
  ASSERT_EQ(sigaction(SIGUSR1, &action, &saved), 0);
  const int savedOut = dup(1);
  ASSERT_EQ(dup2(fds[1], 1), 1);
  close(fds[1]);
  emutest::CaptureOutput(nullptr);
  std::string written;
  for (int i = 0; i < 20000; ++i) written.push_back(static_cast<char>('a' + i % 23 + i / 4093 % 3));
  const pthread_t writer = pthread_self();
  std::string read;
  int interruptions = 0;
  std::thread reader([&] {
    // The tool writes its output in pieces of two pages. At the start of each whole piece
    // the reader waits until the pipe holds the piece's first page: the writer is then held
    // in the middle of its write, and interrupted there, the write takes one page of the two.
    char chunk[1024];
    size_t interruptedAt = 1;
    for (;;) {
      if (read.size() % 8192 == 0 && read.size() + 8192 <= written.size() && read.size() != interruptedAt) {
        interruptedAt = read.size();
        int held = 0;
        for (int polls = 0; polls < 100000 && held != 4096; ++polls) {
          if (ioctl(fds[0], FIONREAD, &held) != 0) break;
          if (held != 4096) usleep(10);
        }
        const int handled = g_signalsHandled;
        if (held == 4096 && pthread_kill(writer, SIGUSR1) == 0) {
          ++interruptions;
          // Not a byte read until the write has come back and the handler has run.
          while (g_signalsHandled == handled) usleep(10);
        }
      }
      const ssize_t n = ::read(fds[0], chunk, sizeof chunk);
      if (n == 0) break;
      if (n > 0) read.append(chunk, static_cast<size_t>(n));
    }
  });
  EXPECT_EQ(WriteTo(1, written.data(), static_cast<uint16_t>(written.size())).ax, written.size());
  emu::FlushOutput();
  emutest::CaptureOutput(&out);
  dup2(savedOut, 1);
  close(savedOut);
  reader.join();
  close(fds[0]);
  sigaction(SIGUSR1, &saved, nullptr);
  EXPECT_GT(interruptions, 0) << "the pipe never filled";
  EXPECT_EQ(read.size(), written.size());
  EXPECT_TRUE(read == written) << "the output lost or repeated bytes";
}

TEST_F(EmulatedDos, OpenCreateDeleteAnswerByCall) {
  MakeDir("dir");
  Write("ro.txt", "keep");
  SetReadOnly("ro.txt");
  Write("rw.txt", "x");
  struct Case {
    uint16_t ax;
    const char* path;
    uint16_t error;  // 0: success
  };
  const Case cases[] = {
      {0x3D00, "missing.txt", 2}, {0x3D00, "nodir\\x.txt", 3}, {0x3D00, "a*.txt", 2},
      {0x3D00, "a.b.c", 2},       {0x3D00, "bad.b.c\\x", 3},  {0x3D00, "dir", 5},
      {0x3D02, "ro.txt", 5},      {0x3D01, "ro.txt", 5},      {0x3D00, "ro.txt", 0},
      {0x3D03, "rw.txt", 12},     {0x3C00, "ro.txt", 5},      {0x3C00, "dir", 5},
      {0x3C00, "a?.txt", 2},      {0x4100, "ro.txt", 5},      {0x4100, "dir", 5},
      {0x4100, "x*.txt", 3},      {0x4100, "missing.txt", 2}, {0x4100, "nodir\\x", 3},
      {0x4100, "a.b.c", 3},       {0x4300, "missing.txt", 2}, {0x4300, "x?", 3},
      {0x3D00, "E:rw.txt", 3},
  };
  for (const Case& c : cases) {
    const plat::Regs r = Call(c.ax, c.path);
    EXPECT_EQ(r.carry ? r.ax : 0, c.error) << std::hex << c.ax << " " << c.path;
    if (!r.carry && (c.ax >> 8) == 0x3D) {
      plat::Regs close;
      close.ax = 0x3E00;
      close.bx = r.ax;
      plat::Int21(close);
    }
  }
  EXPECT_EQ(Read("ro.txt"), "keep");
  EXPECT_EQ(emutest::OpenFileHandles(), 0);
}

// A working directory the system can no longer name (removed under the tool) is no
// directory at all: a relative path is a missing path, never one from the root.
TEST_F(EmulatedDos, ARemovedWorkingDirectoryNamesNothing) {
  char scratch[4096];
  ASSERT_NE(getcwd(scratch, sizeof scratch), nullptr);
  MakeDir("gone");
  ASSERT_EQ(chdir("gone"), 0);
  ASSERT_EQ(rmdir("../gone"), 0);
  emutest::Reset();
  const plat::Regs r = Call(0x4300, "ETC");  // a directory at the root of every Linux system
  const plat::Regs absolute = Call(0x4300, "\\ETC");
  ASSERT_EQ(chdir(scratch), 0);
  emutest::Reset();
  EXPECT_TRUE(r.carry);
  EXPECT_EQ(r.ax, 3);
  EXPECT_FALSE(absolute.carry);
  EXPECT_EQ(absolute.cx, 0x10);
}

TEST_F(EmulatedDos, AttributesShowReadOnlyAsTheOwnerWriteBit) {
  Write("ro.txt", "");
  SetReadOnly("ro.txt");
  Write("rw.txt", "");
  MakeDir("dir");
  EXPECT_EQ(Call(0x4300, "ro.txt").cx, 0x21);
  EXPECT_EQ(Call(0x4300, "rw.txt").cx, 0x20);
  EXPECT_EQ(Call(0x4300, "dir").cx, 0x10);
}

TEST_F(EmulatedDos, CreateUsesTheNameAsWrittenOrTheExistingFile) {
  Write("old.txt", "old contents");
  plat::Regs r = Call(0x3C00, "OLD.TXT");
  ASSERT_FALSE(r.carry);
  plat::Regs c;
  c.ax = 0x3E00;
  c.bx = r.ax;
  plat::Int21(c);
  EXPECT_EQ(Read("old.txt"), "");  // the same file, truncated
  EXPECT_FALSE(Exists("OLD.TXT"));
  r = Call(0x3C00, "New.Frm  ");
  ASSERT_FALSE(r.carry);
  c.ax = 0x3E00;
  c.bx = r.ax;
  plat::Int21(c);
  EXPECT_TRUE(Exists("New.Frm"));
}

// A file open for reading and writing is read ahead like one open for reading, yet a
// write lands where DOS's position is, not past what was read ahead; and an open for
// writing does not go through a link.
TEST_F(EmulatedDos, ReadsAndWritesOnOneHandleMeetAtDosPosition) {
  std::string bytes;
  for (int i = 0; i < 100000; ++i) bytes.push_back(static_cast<char>('a' + i % 26));
  Write("rw.bin", bytes);
  plat::Regs r = Call(0x3D02, "RW.BIN");
  ASSERT_FALSE(r.carry);
  const uint16_t handle = r.ax;
  char got[3000];
  const auto io = [&](uint16_t ax, uint16_t count, const void* at) {
    plat::Regs c;
    c.ax = ax;
    c.bx = handle;
    c.cx = count;
    c.ptr = at;
    plat::Int21(c);
    EXPECT_FALSE(c.carry);
    return c.ax;
  };
  EXPECT_EQ(io(0x3F00, 3000, got), 3000);
  EXPECT_EQ(std::string(got, 3000), bytes.substr(0, 3000));
  EXPECT_EQ(io(0x4000, 2, "XY"), 2);
  EXPECT_EQ(io(0x3F00, 5, got), 5);
  EXPECT_EQ(std::string(got, 5), bytes.substr(3002, 5));
  EXPECT_EQ(io(0x4000, 0, ""), 0);  // a write of no bytes ends the file at the position
  io(0x3E00, 0, nullptr);
  EXPECT_EQ(Read("rw.bin"), bytes.substr(0, 3000) + "XY" + bytes.substr(3002, 5));

  ASSERT_EQ(symlink("rw.bin", "link.bin"), 0);
  EXPECT_EQ(Call(0x3D01, "LINK.BIN").ax, 5);
  EXPECT_EQ(Call(0x3D02, "LINK.BIN").ax, 5);
  r = Call(0x3D00, "LINK.BIN");
  EXPECT_FALSE(r.carry) << "a link is read as the file it names";
  plat::Regs c;
  c.ax = 0x3E00;
  c.bx = r.ax;
  plat::Int21(c);
}

TEST_F(EmulatedDos, DeviceNamesOpenDevicesNotFiles) {
  const plat::Regs r = Call(0x3D00, "CON.FRM");
  ASSERT_FALSE(r.carry);
  plat::Regs io;
  io.ax = 0x4400;
  io.bx = r.ax;
  plat::Int21(io);
  EXPECT_NE(io.dx & 0x80, 0);
  EXPECT_FALSE(Exists("CON.FRM"));
  EXPECT_EQ(FindFirst("NUL.BAS"), "NUL");
  EXPECT_EQ(Call(0x4100, "nul").ax, 5);
}

// A write-out of held bytes that fails, whatever its errno, fails the call that meets it:
// a DOS write as a failed write, any other call with a write fault (59h: 29). The space
// reserved for the lost bytes is given back at once, later writes fail, and the close
// removes the file, which holds less than its writes were told.
TEST_F(EmulatedDos, AFailedWriteOutFailsTheCallThatMeetsIt) {
  uint8_t block[4096];
  std::memset(block, 'w', sizeof block);
  const auto write = [&](uint16_t handle) { return WriteTo(handle, block, sizeof block); };
  const auto extended = [] {
    plat::Regs e;
    e.ax = 0x5900;
    plat::Int21(e);
    return e.ax;
  };
  struct Row {
    const char* call;
    int error;
    uint16_t extended;  // what 59h says of the failure
  };
  for (const Row row : {Row{"write", EINVAL, 5}, Row{"time stamp", EPERM, 29}, Row{"seek", EIO, 29},
                        Row{"close", ENOSPC, 29}}) {
    emutest::Reset();
    emutest::UseUnnamedFiles(false);  // so that the file being written can be looked at
    const plat::Regs created = Call(0x3C00, "W.BIN");
    ASSERT_FALSE(created.carry);
    const uint16_t handle = created.ax;
    for (int i = 0; i < 16; ++i) ASSERT_FALSE(write(handle).carry);
    ASSERT_GT(emutest::HeldWrites(), 0) << "writes are held";
    emutest::FailWriteOut(1, row.error);
    plat::Regs r;
    r.bx = handle;
    if (std::string(row.call) == "write") {
      for (int i = 0; i < 512 && !(r = write(handle)).carry; ++i) {
      }
    } else if (std::string(row.call) == "time stamp") {
      r.ax = 0x5701;
      r.cx = r.dx = 0;
      plat::Int21(r);
    } else if (std::string(row.call) == "seek") {
      r.ax = 0x4200;
      r.cx = r.dx = 0;
      plat::Int21(r);
    } else {
      r.ax = 0x3E00;
      plat::Int21(r);
    }
    EXPECT_TRUE(r.carry) << row.call;
    EXPECT_EQ(extended(), row.extended) << row.call;
    if (std::string(row.call) != "close") {
      const std::string aside = WrittenAside(".", "W.BIN");
      ASSERT_FALSE(aside.empty()) << row.call;
      const struct stat st = Stat(aside);
      EXPECT_LE(st.st_blocks * 512, st.st_size + 4096) << row.call << ": the reservation is given back";
      EXPECT_TRUE(write(handle).carry) << row.call << ": no later write succeeds";
      plat::Regs c;
      c.ax = 0x3E00;
      c.bx = handle;
      plat::Int21(c);
    }
    EXPECT_FALSE(Exists("W.BIN")) << row.call << ": the close removes what lost its bytes";
  }
}

TEST_F(EmulatedDos, InjectedFaultsHitTheChosenCall) {
  Write("a.txt", "abc");
  Fault(0x3D, 2, emutest::FaultKind::DosError, 4);
  EXPECT_FALSE(Call(0x3D00, "a.txt").carry);
  const plat::Regs second = Call(0x3D00, "a.txt");
  EXPECT_TRUE(second.carry);
  EXPECT_EQ(second.ax, 4);
  EXPECT_FALSE(Call(0x3D00, "a.txt").carry);
}

// A file written with no copy source to size its reservation by: space is reserved in
// steps; when a later step is refused, what is held goes out at once and every later write
// is synchronous (so the one that meets a full disk comes back short), the bytes whole.
TEST_F(EmulatedDos, ARefusedReservationWritesOutWhatIsHeld) {
  emutest::RefuseReservation(2);
  plat::Regs r = Call(0x3C00, "grown.bin");
  ASSERT_FALSE(r.carry);
  const uint16_t handle = r.ax;
  std::string written;
  uint8_t block[4096];
  int heldBefore = 0;
  for (int i = 0; i < 768; ++i) {  // 3 MiB
    for (int k = 0; k < 4096; ++k) block[k] = static_cast<uint8_t>(i + k);
    written.append(reinterpret_cast<const char*>(block), sizeof block);
    const plat::Regs w = WriteTo(handle, block, sizeof block);
    ASSERT_FALSE(w.carry);
    ASSERT_EQ(w.ax, sizeof block);
    if (i == 100) heldBefore = emutest::HeldWrites();
  }
  const int held = emutest::HeldWrites();
  EXPECT_GT(heldBefore, 0) << "the first step of space was reserved and used";
  EXPECT_LT(held, 768 - 3) << "after the refused step no write is held";
  plat::Regs c;
  c.ax = 0x3E00;
  c.bx = handle;
  plat::Int21(c);
  EXPECT_FALSE(c.carry);
  EXPECT_TRUE(Read("grown.bin") == written);
}

}  // namespace
