// Directories the kernel keeps current: a listing read under a watch, walk steps and
// plain files' identities kept while the watches are silent. Every change another program
// makes is seen from the next file step on; what a step cannot see yet is never
// overwritten; where the kernel cannot report (an overlay, a file system of another kind,
// descriptors scarce, a queue that overflowed), the rule of time answers as before.
#include <fcntl.h>
#include <sched.h>
#include <stdio.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "copy/file_copy.h"
#include "platform/platform.h"
#include "abi/dos_abi.h"
#include "shared/dos_errors.h"
#include "test_support.h"

namespace {

class Watches : public EmulationTest {
 public:  // the rows of the tables call them too
  // Every name a search of the pattern gives, joined by spaces.
  std::string Found(const std::string& pattern) {
    plat::Regs r;
    r.ax = 0x1A00;
    r.ptr = &dta_;
    plat::Int21(r);
    std::string names;
    for (r = Call(0x4E00, pattern.c_str(), dos::kAttrDirectory); !r.carry;) {
      names += (names.empty() ? "" : " ") + std::string(dta_.name);
      r.ax = 0x4F00;
      plat::Int21(r);
    }
    return names;
  }
  // A console line, as the core writes one before each file: the end of a file step.
  void Line() {
    plat::Regs r;
    r.ax = 0x0600;
    r.dx = '\n';
    plat::Int21(r);
  }
  // The key the run record would keep for a DOS path, and the one a stat of the host
  // path gives ("" for none).
  static std::string KeyOf(const char* dosPath) {
    uint8_t key[plat::kFileKeyMax];
    uint16_t length = 0;
    uint16_t failure = 0;
    return plat::FileKey(dosPath, key, length, failure) ? std::string(reinterpret_cast<char*>(key), length) : "";
  }
  static std::string KeyOfHost(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return "";
    std::string key;
    for (const uint64_t part : {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)}) {
      for (int shift = 56; shift >= 0; shift -= 8) key.push_back(static_cast<char>(part >> shift));
    }
    return key;
  }
  int16_t Copy(const char* from, const char* to) {
    Str buffer = Str::Spaces(kCopyBlock);
    int16_t stage = -1;
    CopyOneFile(Str(from), Str(to), buffer, stage);
    return stage;
  }
  // A mount namespace of the test's own, its mounts private; false where none can be had.
  static bool PrivateMounts() {
    static const bool made = unshare(CLONE_NEWNS) == 0 && mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return made;
  }
  void Mount(const std::string& where) {
    ASSERT_EQ(mount("tmpfs", where.c_str(), "tmpfs", 0, nullptr), 0) << where;
    mounted_.push_back(where);
  }
  void TearDown() override {
    for (auto it = mounted_.rbegin(); it != mounted_.rend(); ++it) umount2(it->c_str(), MNT_DETACH);
    EmulationTest::TearDown();
  }
  dos::FindData dta_ = {};
  std::vector<std::string> mounted_;
};

// Another program's changes to a watched directory: between two calls of one step (the
// first failed, which ends a step) and between two steps (after a close, after a line).
// Within a step, before any event is taken, another program puts a link to a file
// elsewhere in the place of a plain file of a watched listing: the look that details the
// name follows the link, and the name's identity is the file the link names, never the link.
TEST_F(Watches, APlainFileMadeALinkWithinAStepIsLookedThrough) {
  MakeDir("d");
  Write("d/a.frm", "a");
  Write("other.frm", "other");
  EXPECT_EQ(Found("D\\*.*"), "A.FRM");  // read once, under a watch
  ASSERT_GT(emutest::WatchedDirectories(), 0);
  EXPECT_FALSE(Call(0x4300, "D\\A.FRM").carry);  // the step's events taken
  ASSERT_EQ(symlink("../other.frm", "d/a.new"), 0);
  ASSERT_EQ(rename("d/a.new", "d/a.frm"), 0);
  EXPECT_FALSE(Call(0x4300, "D\\A.FRM").carry);  // a call that ends no step
  EXPECT_EQ(KeyOf("D\\A.FRM"), KeyOfHost("other.frm"));
  EXPECT_EQ(Contents("D\\A.FRM"), "other");
  EXPECT_EQ(KeyOf("D\\A.FRM"), KeyOfHost("other.frm"));  // and after the step's end
}

TEST_F(Watches, AnotherProgramsChangesAreSeenFromTheNextStep) {
  struct Row {
    const char* what;
    std::function<void()> change;
    const char* name;
    const char* want;
    const char* listed;
  };
  const Row rows[] = {
      {"a file made", [] { Write("d/b.frm", "b"); }, "D\\B.FRM", "b", "A.FRM B.FRM C.FRM"},
      {"a file removed", [] { ASSERT_EQ(unlink("d/a.frm"), 0); }, "D\\A.FRM", "error 2", "C.FRM"},
      {"a file renamed over another", [] { ASSERT_EQ(rename("d/a.frm", "d/C.FRM"), 0); }, "D\\C.FRM", "a",
       "C.FRM"},
      {"a file replaced by a link elsewhere",
       [] {
         Write("other.frm", "other");
         ASSERT_EQ(symlink("../other.frm", "d/a.new"), 0);
         ASSERT_EQ(rename("d/a.new", "d/a.frm"), 0);
       },
       "D\\A.FRM", "other", "A.FRM C.FRM"},
      {"a file replaced by a directory",
       [] {
         ASSERT_EQ(unlink("d/a.frm"), 0);
         MakeDir("d/a.frm");
       },
       "D\\A.FRM", "error 5", "A.FRM C.FRM"},
      {"another spelling made", [] { Write("d/c.frm", "lower"); }, "D\\c.frm", "lower", "A.FRM C.FRM"},
      // The kernel reports an exchange as two moves, the second taking away the name the
      // first moved a file to: both names still hold a file.
      {"two names exchanged",
       [] { ASSERT_EQ(renameat2(AT_FDCWD, "d/a.frm", AT_FDCWD, "d/C.FRM", RENAME_EXCHANGE), 0); }, "D\\C.FRM",
       "a", "A.FRM C.FRM"},
      {"a file moved onto another and back",
       [] {
         ASSERT_EQ(rename("d/a.frm", "d/b.frm"), 0);
         ASSERT_EQ(rename("d/b.frm", "d/a.frm"), 0);
       },
       "D\\A.FRM", "a", "A.FRM C.FRM"},
  };
  const std::pair<const char*, std::function<void(Watches&)>> moments[] = {
      {"between two calls", [](Watches& t) { EXPECT_EQ(t.Contents("D\\NONE.FRM"), "error 2"); }},
      {"between two steps", [](Watches& t) { EXPECT_EQ(t.Contents("D\\C.FRM"), "c"); }},
      {"after a line", [](Watches& t) { t.Line(); }},
  };
  for (const auto& [moment, before] : moments) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(moment) + ": " + row.what);
      emutest::Reset();
      MakeDir("d");
      Write("d/a.frm", "a");
      Write("d/C.FRM", "c");
      EXPECT_EQ(Found("D\\*.*"), "A.FRM C.FRM");  // read once, under a watch
      ASSERT_GT(emutest::WatchedDirectories(), 0);
      EXPECT_FALSE(Call(0x4300, "D\\C.FRM").carry);  // a call that ends no step
      EXPECT_EQ(KeyOf("D\\A.FRM"), KeyOfHost("d/a.frm"));  // the identities kept
      EXPECT_EQ(KeyOf("D\\C.FRM"), KeyOfHost("d/C.FRM"));
      before(*this);
      row.change();
      EXPECT_EQ(Contents(row.name), row.want);
      EXPECT_EQ(Found("D\\*.*"), row.listed);
      // Then a file outside the directory takes the place of the one a link there names:
      // no event of the directory says so.
      for (const bool outside : {false, true}) {
        if (outside && rename("other.frm", "other.old") == 0) Write("other.frm", "new");
        Line();
        for (const auto& [dos, host] : {std::pair{"D\\A.FRM", "d/a.frm"}, std::pair{"D\\C.FRM", "d/C.FRM"}}) {
          EXPECT_EQ(KeyOf(dos), KeyOfHost(host)) << dos << (outside ? ", outside changed" : "");
        }
      }
      ASSERT_EQ(system("rm -rf d other.frm other.old"), 0);
    }
  }
}

// What the current step cannot see yet is never overwritten: a file put at the name while
// the copy is written keeps it, and the copy fails; the next step sees the file.
TEST_F(Watches, WhatAStepCannotSeeIsNeverOverwritten) {
  Write("src.bin", std::string(5000, 's'));
  MakeDir("out");
  EXPECT_EQ(Copy("SRC.BIN", "OUT\\A.BIN"), 2);
  ASSERT_GT(emutest::WatchedDirectories(), 0);
  emutest::BeforeCall(0x40, 1, [] { Write("out/B.BIN", "theirs"); });
  Copy("SRC.BIN", "OUT\\B.BIN");
  EXPECT_NE(ErrorCode, 0) << "the copy is reported as failed";
  EXPECT_EQ(Read("out/B.BIN"), "theirs");
  EXPECT_EQ(Contents("OUT\\B.BIN"), "theirs");
  EXPECT_EQ(Found("OUT\\*.*"), "A.BIN B.BIN");
}

// The tool's own link of a new copy, and its own delete, are taken from their events
// without a look only while nothing else happened to the name: a file another program puts
// there after either is what the name holds from the next step on, with its identity. (The
// copy stays under a second name, so that no new file can take its inode number.)
TEST_F(Watches, AChangeAfterTheToolsOwnIsSeen) {
  Write("src.bin", "ours");
  MakeDir("out");
  struct Row {
    const char* what;
    std::function<void()> after;
    const char* want;
  };
  const auto keep = [] { ASSERT_EQ(link("out/B.BIN", "kept"), 0); };
  const Row rows[] = {
      {"nothing after", [] {}, "ours"},
      {"removed and made anew",
       [keep] {
         keep();
         ASSERT_EQ(unlink("out/B.BIN"), 0);
         Write("out/B.BIN", "theirs");
       },
       "theirs"},
      {"renamed over",
       [] {
         Write("out/new", "theirs");
         ASSERT_EQ(rename("out/new", "out/B.BIN"), 0);
       },
       "theirs"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    emutest::Reset();
    EXPECT_EQ(Found("OUT\\*.*"), "");  // read once, under a watch
    ASSERT_GT(emutest::WatchedDirectories(), 0);
    EXPECT_EQ(Copy("SRC.BIN", "OUT\\B.BIN"), 2);
    row.after();
    EXPECT_EQ(KeyOf("OUT\\B.BIN"), KeyOfHost("out/B.BIN"));
    EXPECT_EQ(Contents("OUT\\B.BIN"), row.want);
    EXPECT_EQ(Found("OUT\\*.*"), "B.BIN");
    EXPECT_FALSE(Call(0x4100, "OUT\\B.BIN").carry);
    EXPECT_EQ(Found("OUT\\*.*"), "");
    EXPECT_TRUE(Call(0x4100, "OUT\\B.BIN").carry);  // gone: a second delete finds nothing
    Write("out/B.BIN", "theirs");
    EXPECT_EQ(Contents("OUT\\B.BIN"), "theirs");
    EXPECT_EQ(Found("OUT\\*.*"), "B.BIN");
    ASSERT_EQ(system("rm -rf out/* kept"), 0);
  }
}

// More events than the queue holds: everything kept is dropped and read anew, and the
// changes made after the overflow, which no event reports, are seen all the same.
TEST_F(Watches, AnOverflowedQueueDropsEveryWatchedListing) {
  MakeDir("d");
  MakeDir("e");
  Write("e/x.frm", "x");
  EXPECT_EQ(Contents("D\\B.FRM"), "error 2");
  EXPECT_EQ(Found("E\\*.*"), "X.FRM");
  ASSERT_GT(emutest::WatchedDirectories(), 0);
  FILE* limit = fopen("/proc/sys/fs/inotify/max_queued_events", "r");
  ASSERT_NE(limit, nullptr);
  int most = 0;
  ASSERT_EQ(fscanf(limit, "%d", &most), 1);
  fclose(limit);
  if (most > 100000) GTEST_SKIP() << "a queue of " << most << " events is too long to flood here";
  for (int i = 0; i <= most; ++i) {
    const std::string name = "d/n" + std::to_string(i);
    Write(name, "");
    ASSERT_EQ(unlink(name.c_str()), 0);
  }
  Write("d/b.frm", "b");  // past the overflow: no event says so
  ASSERT_EQ(unlink("e/x.frm"), 0);
  EXPECT_EQ(Contents("D\\B.FRM"), "b");
  EXPECT_EQ(Found("E\\*.*"), "");
  EXPECT_EQ(Found("D\\*.*"), "B.FRM");
}

// A watched directory that another takes the place of, or that is unmounted to show what
// lay under it, is the new one from the next step on; so is a step of the walk that a
// mount covers.
TEST_F(Watches, ReplacedUnmountedAndCoveredDirectoriesAreSeen) {
  if (!PrivateMounts()) GTEST_SKIP() << "no mount namespace of the test's own here";
  emutest::Reset();
  struct Row {
    const char* what;
    std::function<void(Watches&)> setUp, change;
    const char* path;
    const char* want;
  };
  const Row rows[] = {
      // Each new directory spells the name otherwise: a listing kept of the old one
      // would name a file that is not there.
      {"replaced", [](Watches&) { Write("a/b/x.frm", "old"); },
       [](Watches&) {
         ASSERT_EQ(rename("a/b", "a/gone"), 0);
         MakeDir("a/b");
         Write("a/b/X.FRM", "new");
       },
       "A\\B\\X.FRM", "new"},
      {"unmounted",
       [](Watches& t) {
         Write("a/b/X.FRM", "under");
         t.Mount("a/b");
         Write("a/b/x.frm", "mounted");
       },
       [](Watches&) { ASSERT_EQ(umount2("a/b", MNT_DETACH), 0); }, "A\\B\\X.FRM", "under"},
      {"a step covered", [](Watches&) { Write("a/b/x.frm", "under"); },
       [](Watches& t) {
         t.Mount("a");
         MakeDir("a/b");
         Write("a/b/X.FRM", "over");
       },
       "A\\B\\X.FRM", "over"},
      {"a link on the way, what it names gone",
       [](Watches&) {
         ASSERT_EQ(rmdir("a/b"), 0);
         MakeDir("t");
         MakeDir("t/in");
         Write("t/in/x.frm", "x");
         ASSERT_EQ(symlink("../t/in", "a/b"), 0);
       },
       [](Watches&) { ASSERT_EQ(rename("t", "t2"), 0); }, "A\\B\\X.FRM", "error 3"},
      {"a step covered, the name gone", [](Watches&) { Write("a/b/x.frm", "under"); },
       [](Watches& t) { t.Mount("a"); }, "A\\B\\X.FRM", "error 3"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    MakeDir("a");
    MakeDir("a/b");
    row.setUp(*this);
    EXPECT_EQ(Found("A\\B\\*.*"), "X.FRM");
    EXPECT_EQ(Contents("A\\B\\NONE.FRM"), "error 2");
    ASSERT_GE(emutest::WatchedDirectories(), 2);
    row.change(*this);
    EXPECT_EQ(Contents(row.path), row.want);
    for (auto it = mounted_.rbegin(); it != mounted_.rend(); ++it) umount2(it->c_str(), MNT_DETACH);
    mounted_.clear();
    ASSERT_EQ(system("rm -rf a t t2"), 0);
    emutest::Reset();
  }
}

// An overlay reports nothing of a change made in its upper layer: it is not watched, and
// the rule of time sees the change (in a directory of the upper layer alone, which the
// overlay reads through; one merged from both layers it keeps as it read it).
// A step kept in a watched directory into one that is not (the root of another mount)
// says where the walk goes, never how the directory it reaches is now: its version is
// asked anew, so the rule of time still sees a change another program makes there.
TEST_F(Watches, AStepIntoADirectoryThatIsNotWatchedAsksItsVersionAnew) {
  if (!PrivateMounts()) GTEST_SKIP() << "no mount namespace of the test's own here";
  emutest::Reset();
  for (const char* d : {"lower", "upper", "work", "o"}) MakeDir(d);
  Write("upper/p2.mak", "p");
  const std::string options = "lowerdir=lower,upperdir=upper,workdir=work";
  if (mount("overlay", "o", "overlay", 0, options.c_str()) != 0) GTEST_SKIP() << "no overlay here";
  mounted_.push_back("o");
  emutest::ClockAhead(3600);  // every version long settled: a listing is kept while it holds
  EXPECT_EQ(Found("O\\*.*"), "P2.MAK");
  Line();
  ASSERT_EQ(rename("o/p2.mak", "o/Q2.MAK"), 0);
  Line();
  EXPECT_EQ(Found("O\\*.*"), "Q2.MAK");
  EXPECT_EQ(Contents("O\\Q2.MAK"), "p");
  emutest::ClockAhead(0);
}

TEST_F(Watches, AnOverlayIsNotWatched) {
  if (!PrivateMounts()) GTEST_SKIP() << "no mount namespace of the test's own here";
  emutest::Reset();
  for (const char* d : {"lower", "upper", "upper/s", "work", "o"}) MakeDir(d);
  Write("upper/s/a.frm", "a");
  const std::string options = "lowerdir=lower,upperdir=upper,workdir=work";
  if (mount("overlay", "o", "overlay", 0, options.c_str()) != 0) GTEST_SKIP() << "no overlay here";
  mounted_.push_back("o");
  EXPECT_EQ(Found("O\\S\\*.*"), "A.FRM");
  EXPECT_EQ(Contents("O\\S\\A.FRM"), "a");
  Write("upper/s/b.frm", "b");  // a name the overlay was never asked for (it keeps what it found)
  EXPECT_EQ(Found("O\\S\\*.*"), "A.FRM B.FRM");
  EXPECT_EQ(Contents("O\\S\\B.FRM"), "b");
}

// The watches hold two descriptors for the run: below 64 a run could need every one of
// its own, and no watch is taken.
TEST_F(Watches, NoWatchWhereDescriptorsAreScarce) {
  struct rlimit was {};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &was), 0);
  for (const rlim_t limit : {rlim_t{63}, rlim_t{64}}) {
    emutest::Reset();
    struct rlimit now = was;
    now.rlim_cur = limit;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &now), 0);
    MakeDir("d");
    EXPECT_EQ(Contents("D\\B.FRM"), "error 2");
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &was), 0);
    EXPECT_EQ(emutest::WatchedDirectories() > 0, limit >= 64) << limit;
    Write("d/b.frm", "b");
    EXPECT_EQ(Contents("D\\B.FRM"), "b") << limit;
    ASSERT_EQ(system("rm -rf d"), 0);
  }
}

}  // namespace
