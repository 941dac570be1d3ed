// The staged file on Linux, between the steps of a commit and under signals: a file another
// program puts at the name is never replaced nor removed, a kill leaves no temporary that the
// next copy does not remove, a signal never writes a line twice and never runs beside the
// tool on another thread.
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <cstdio>
#include <string>
#include <vector>

#include "copy/file_copy.h"
#include "platform/emulation/output.h"
#include "platform/linux/linux_internal.h"
#include "shared/dos_errors.h"
#include "test_support.h"

namespace {

class Staged : public EmulationTest {
 protected:
  // Copies SRC.BIN to OUT\D.BIN; gives the stage the copy ended at.
  static int16_t CopyIt() {
    Str buffer = Str::Spaces(kCopyBlock);
    int16_t stage = -1;
    CopyOneFile(Str("SRC.BIN"), Str("OUT\\D.BIN"), buffer, stage);
    return stage;
  }

  // The names in out/, in order.
  static std::vector<std::string> Names() {
    std::vector<std::string> names;
    if (DIR* d = opendir("out")) {
      while (const dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
      }
      closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // Another program replaces the file at the name with its own.
  static void PutTheirs() {
    Write("out/theirs", "theirs");
    EXPECT_EQ(std::rename("out/theirs", "out/D.BIN"), 0);
  }

  static void Rename(const char* from, const char* to) { EXPECT_EQ(std::rename(from, to), 0) << from; }

  static void Exchange(const char* one, const char* other) {
    EXPECT_EQ(renameat2(AT_FDCWD, one, AT_FDCWD, other, RENAME_EXCHANGE), 0) << one;
  }

  // The temporary name a commit gave its copy in out/ ("" while there is none).
  static std::string TempName() {
    for (const std::string& name : Names()) {
      if (name.find(".prjdup-") != std::string::npos) return "out/" + name;
    }
    return "";
  }

  // Runs f in a child process; gives its wait status.
  static int InChild(const std::function<void()>& f) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      f();
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
  }
};

// An unnamed file gets its name by its descriptor where the kernel lets its opener do so,
// else through /proc: either way, for the superuser and for an ordinary user, a new copy
// and one over an earlier file take their names with their bytes, and nothing stays beside.
TEST_F(Staged, AnUnnamedFileIsLinkedByItsDescriptorOrThroughProc) {
  Write("src.bin", std::string(10000, 's'));
  MakeDir("out");
  ASSERT_EQ(chmod(".", 0755), 0);
  ASSERT_EQ(chmod("out", 0777), 0);
  for (const bool ordinary : {false, true}) {
    const int status = InChild([ordinary] {
      if (ordinary && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(10);
      int failed = 0;
      for (const bool byDescriptor : {true, false}) {
        for (const bool replaces : {false, true}) {
          emutest::LinkUnnamedByDescriptor(byDescriptor);
          (void)unlink("out/D.BIN");
          if (replaces) Write("out/D.BIN", "earlier");
          const bool copied = CopyIt() == 2 && ErrorCode == 0 && Read("out/D.BIN") == std::string(10000, 's') &&
                              Names() == std::vector<std::string>{"D.BIN"};
          failed = failed * 2 + (copied ? 0 : 1);
          emutest::Reset();
        }
      }
      _exit(failed);
    });
    EXPECT_TRUE(WIFEXITED(status)) << ordinary;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "ordinary " << ordinary << ": failed cases (bits) " << WEXITSTATUS(status);
  }
}

// Between the new file's temporary name and the step that gives it the name, another program
// replaces the earlier file with its own: the commit sees what it would replace and gives the
// name back to that file; the copy fails and leaves nothing of itself.
TEST_F(Staged, AFileReplacedJustBeforeTheCommitIsKept) {
  Write("src.bin", std::string(10000, 's'));
  MakeDir("out");
  for (const bool unnamed : {true, false}) {
    emutest::UseUnnamedFiles(unnamed);
    Write("out/D.BIN", "earlier");
    emutest::AtCommitSteps([](int step) {
      if (step == 1) PutTheirs();
    });
    EXPECT_EQ(CopyIt(), 2) << unnamed;
    EXPECT_NE(ErrorCode, 0) << unnamed;
    EXPECT_EQ(Read("out/D.BIN"), "theirs") << unnamed;
    EXPECT_EQ(Names(), std::vector<std::string>{"D.BIN"}) << unnamed;
    emutest::AtCommitSteps(nullptr);
  }
}

// Another program acts twice around the commit's two exchanges: it exchanges the earlier
// file with one of its own just before the first (so that its file comes back), then, just
// before the exchange back, changes the name again. Whatever the temporary name or the name
// then holds, no file of that program and not the earlier file is removed: the copy fails,
// and only the copy itself may go.
TEST_F(Staged, AFileChangedBetweenTheTwoExchangesIsNeverRemoved) {
  Write("src.bin", std::string(10000, 's'));
  MakeDir("out");
  struct Case {
    const char* name;
    std::function<void()> second;  // just before the exchange back
    const char* atName;            // what the name holds at the end
  };
  const Case cases[] = {
      // A file of its own renamed over the name: the exchange back takes it to the
      // temporary name.
      {"renamed over", [] { Rename("out/NEWEST", "out/D.BIN"); }, "theirs"},
      // Its exchange done again: the earlier file comes to the temporary name.
      {"exchanged again", [] { Exchange("out/D.BIN", "out/SIDE"); }, "theirs"},
      // Its file moved away from the temporary name, and another renamed over the name:
      // the exchange back fails, and the name holds that program's file.
      {"not to be undone",
       [] {
         Rename(TempName().c_str(), "out/MOVED");
         Rename("out/NEWEST", "out/D.BIN");
       },
       "newest"},
  };
  for (const bool unnamed : {true, false}) {
    for (const Case& c : cases) {
      const std::string what = std::string(c.name) + (unnamed ? ", unnamed" : ", named");
      emutest::UseUnnamedFiles(unnamed);
      Write("out/D.BIN", "earlier");
      Write("out/SIDE", "theirs");
      Write("out/NEWEST", "newest");
      emutest::AtCommitSteps([&c](int step) {
        if (step == 1) Exchange("out/D.BIN", "out/SIDE");
        if (step == 3) c.second();
      });
      EXPECT_EQ(CopyIt(), 2) << what;
      EXPECT_NE(ErrorCode, 0) << what;
      emutest::AtCommitSteps(nullptr);
      EXPECT_EQ(Read("out/D.BIN"), c.atName) << what;
      // Every file of the other program and the earlier one, wherever it is now; the copy
      // may stay where the other program took it.
      std::vector<std::string> held;
      for (const std::string& name : Names()) {
        const std::string bytes = Read("out/" + name);
        if (bytes != std::string(10000, 's')) held.push_back(bytes);
      }
      std::sort(held.begin(), held.end());
      EXPECT_EQ(held, (std::vector<std::string>{"earlier", "newest", "theirs"})) << what;
      for (const std::string& name : Names()) EXPECT_EQ(unlink(("out/" + name).c_str()), 0);
      emutest::Reset();
    }
  }
}

// A kill between two steps of a commit over an earlier file leaves the temporary name holding
// one of the two files; the next copy into the directory removes it, as it can prove it a
// commit's own. A file that only looks like a temporary is left alone.
TEST_F(Staged, TheNextCopyRemovesTheTemporaryAKillLeft) {
  Write("src.bin", std::string(10000, 's'));
  MakeDir("out");
  for (const int step : {1, 2}) {
    Write("out/D.BIN", "earlier");
    Write("out/.D.BIN.prjdup-00000000", "not ours");
    const int status = InChild([step] {
      emutest::AtCommitSteps([step](int at) {
        if (at == step) raise(SIGKILL);
      });
      (void)CopyIt();
    });
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << step;
    ASSERT_EQ(Names().size(), 3u) << step << ": the kill left a temporary";
    EXPECT_EQ(Read("out/D.BIN"), step == 1 ? "earlier" : std::string(10000, 's')) << step;
    emutest::Reset();  // a new run
    EXPECT_EQ(CopyIt(), 2) << step;
    EXPECT_EQ(ErrorCode, 0) << step;
    EXPECT_EQ(Read("out/D.BIN"), std::string(10000, 's')) << step;
    EXPECT_EQ(Names(), (std::vector<std::string>{".D.BIN.prjdup-00000000", "D.BIN"})) << step;
    EXPECT_EQ(Read("out/.D.BIN.prjdup-00000000"), "not ours") << step;
    emutest::Reset();
  }
}

// Another run copying into the same directory sweeps it while this one commits: before the
// exchange the temporary name holds this run's new file, which it holds locked, and stays;
// after it, the earlier file, which may go. Either way the copy takes its name and nothing
// is left beside it.
TEST_F(Staged, AnotherRunsSweepLeavesALiveCommitAlone) {
  Write("src.bin", std::string(10000, 's'));
  MakeDir("out");
  for (const bool unnamed : {true, false}) {
    for (const int step : {1, 2}) {
      emutest::UseUnnamedFiles(unnamed);
      Write("out/D.BIN", "earlier");
      emutest::AtCommitSteps([step](int at) {
        if (at != step) return;
        lnx::ForgetSweeps();  // as a run of its own would
        lnx::SweepLeftovers("out");
      });
      EXPECT_EQ(CopyIt(), 2) << step << unnamed;
      EXPECT_EQ(ErrorCode, 0) << step << unnamed;
      emutest::AtCommitSteps(nullptr);
      EXPECT_EQ(Read("out/D.BIN"), std::string(10000, 's')) << step << unnamed;
      EXPECT_EQ(Names(), std::vector<std::string>{"D.BIN"}) << step << unnamed;
      emutest::Reset();
    }
  }
}

// A file with another name is a user's, even under a temporary name whose digits are those
// of it and the file at its name: the sweep leaves it.
TEST_F(Staged, TheSweepLeavesAFileWithAnotherName) {
  Write("src.bin", std::string(10000, 's'));
  MakeDir("out");
  Write("out/D.BIN", "earlier");
  Write("out/MINE", "a user's file");
  char temp[PATH_MAX];
  ASSERT_TRUE(lnx::ProvenName("out/D.BIN", Stat("out/MINE").st_dev, Stat("out/MINE").st_ino,
                              Stat("out/D.BIN").st_ino, temp));
  ASSERT_EQ(link("out/MINE", temp), 0);
  const std::string linked = std::string(temp).substr(4);
  EXPECT_EQ(CopyIt(), 2);
  EXPECT_EQ(ErrorCode, 0);
  EXPECT_EQ(Read("out/D.BIN"), std::string(10000, 's'));
  EXPECT_EQ(Names(), (std::vector<std::string>{linked, "D.BIN", "MINE"}));
  EXPECT_EQ(Read(temp), "a user's file");
}

// A signal between two steps of a commit waits for its end: the handler never finds a name
// half given, and so never removes another program's file that the exchange brought back.
TEST_F(Staged, ASignalDuringACommitWaitsForItsEnd) {
  Write("src.bin", std::string(10000, 's'));
  MakeDir("out");
  Write("out/D.BIN", "earlier");
  const int status = InChild([] {
    lnx::StartHost();
    emutest::AtCommitSteps([](int at) {
      if (at == 1) PutTheirs();
      if (at == 2) raise(SIGINT);
    });
    (void)CopyIt();
  });
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT);
  EXPECT_EQ(Read("out/D.BIN"), "theirs");
  EXPECT_EQ(Names(), std::vector<std::string>{"D.BIN"});
}

// A signal just after a piece of the held output was written: the handler writes out what is
// still held, never that piece again.
TEST_F(Staged, ASignalDuringAFlushWritesNoLineTwice) {
  int pipe_[2];
  ASSERT_EQ(pipe(pipe_), 0);
  const int status = InChild([&] {
    dup2(pipe_[1], 1);
    close(pipe_[0]);
    emutest::CaptureOutput(nullptr);
    lnx::StartHost();
    emutest::AfterOutputWritten([] { raise(SIGTERM); });
    const std::string line = "  Copying SRC\\P.MAK to OUT\\P.MAK\r\n";
    emu::WriteOutput(reinterpret_cast<const uint8_t*>(line.data()), line.size());
    emu::FlushOutput();
  });
  close(pipe_[1]);
  std::string got;
  char block[256];
  for (ssize_t n; (n = read(pipe_[0], block, sizeof block)) > 0;) got.append(block, static_cast<size_t>(n));
  close(pipe_[0]);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  EXPECT_EQ(got, "  Copying SRC\\P.MAK to OUT\\P.MAK\r\n");
}

// A signal while the held output waits for a reader, the kernel having taken a part of it:
// the write ends, and the handler writes out exactly the part not taken, once the reader
// reads again.
TEST_F(Staged, ASignalDuringAWriteThatWaitsWritesTheRestOnce) {
  int pipe_[2];
  ASSERT_EQ(pipe(pipe_), 0);
  const int capacity = fcntl(pipe_[1], F_SETPIPE_SZ, 4096);
  ASSERT_GT(capacity, 0);
  std::string shown;
  for (int i = 0; shown.size() < static_cast<size_t>(capacity) + 2000; ++i) {
    shown += "  Copying SRC\\M" + std::to_string(i) + ".FRM to OUT\\M" + std::to_string(i) + ".FRM\r\n";
  }
  ASSERT_LE(shown.size(), sys::kMostOutput);
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipe_[1], 1);
    close(pipe_[0]);
    emutest::CaptureOutput(nullptr);
    lnx::StartHost();
    sys::Lock();  // all of it held, then written in one piece
    emu::WriteOutput(reinterpret_cast<const uint8_t*>(shown.data()), shown.size());
    sys::Unlock();
    emu::FlushOutput();
    _exit(0);
  }
  close(pipe_[1]);
  // Where the child waits: in its write into the full pipe, then, after the signal, in the
  // handler's wait for room (nothing read meanwhile, so the kernel took only what it had).
  const auto waitsIn = [pid](const std::string& where) {
    for (int i = 0; i < 10000; ++i) {
      std::string now;
      if (FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/wchan").c_str(), "r")) {
        char name[64] = {};
        if (std::fscanf(f, "%63s", name) == 1) now = name;
        std::fclose(f);
      }
      if (now.find(where) != std::string::npos) return true;
      usleep(1000);
    }
    return false;
  };
  const bool writing = waitsIn("pipe_write");
  if (!writing) kill(pid, SIGKILL);
  ASSERT_TRUE(writing) << "the write never waited (or /proc/PID/wchan names no function here)";
  kill(pid, SIGTERM);
  EXPECT_TRUE(waitsIn("poll")) << "the handler never waited for the reader";
  std::string got;
  char block[4096];
  for (ssize_t n; (n = read(pipe_[0], block, sizeof block)) > 0;) got.append(block, static_cast<size_t>(n));
  close(pipe_[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  EXPECT_EQ(got.size(), shown.size());
  EXPECT_EQ(got, shown);
}

std::atomic<int> g_handled{0};
std::atomic<int> g_elsewhere{0};
pthread_t g_main;

void Count(int) {
  ++g_handled;
  if (!pthread_equal(pthread_self(), g_main)) ++g_elsewhere;
}

// Work shared among threads: a handled signal sent from a helper runs its handler on the
// main thread only.
TEST_F(Staged, SignalsRunOnTheMainThreadOnly) {
  if (sysconf(_SC_NPROCESSORS_ONLN) < 2) GTEST_SKIP() << "one processor: the work runs on this thread alone";
  g_main = pthread_self();
  g_handled = 0;
  g_elsewhere = 0;
  struct sigaction action {}, before {};
  action.sa_handler = Count;
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(sigaction(SIGHUP, &action, &before), 0);
  std::atomic<int> helpers{0};
  lnx::InParallel(8 * 1024, [&](size_t from, size_t) {
    if (from == 0) return;  // the main thread's share
    ++helpers;
    kill(getpid(), SIGHUP);
  });
  sigaction(SIGHUP, &before, nullptr);
  if (helpers == 0) GTEST_SKIP() << "no helper thread was made";
  EXPECT_GT(g_handled.load(), 0);
  EXPECT_EQ(g_elsewhere.load(), 0);
}

}  // namespace
