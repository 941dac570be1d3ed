// Whole runs with the machine's resources running out at every step: the core's memory, the
// emulation's own memory, and file handles. A failure never reads as an absence: the run
// ends with the fatal report that names its cause, or with the tool's ordinary failure line
// for the step that failed, never with a usage message or "not found", and no source byte
// changes, no copy stands half written.
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <regex>
#include <tuple>
#include <vector>

#include "copy/copy_run.h"
#include "delete/delete_run.h"
#include "test_support.h"

namespace {

// The emulation's allocations (operator new) fail from the n-th one from now on, as when
// the address space is used up; -1: never.
std::atomic<long> g_newLeft{-1};
std::atomic<bool> g_newFailed{false};

void* Allocate(std::size_t size, std::size_t alignment = 0) {
  long left = g_newLeft.load();
  while (left > 0 && !g_newLeft.compare_exchange_weak(left, left - 1)) {
  }
  if (left == 0) {
    g_newFailed = true;
    throw std::bad_alloc();
  }
  if (size == 0) size = 1;
  void* block = alignment == 0 ? std::malloc(size)
                               : std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
// The aligned forms too (the read-ahead's buffer lies on a page boundary).
void* operator new(std::size_t size, std::align_val_t alignment) {
  return Allocate(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return Allocate(size, static_cast<std::size_t>(alignment));
}
void operator delete(void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }

namespace {

std::string Escaped(const std::string& text) {
  return std::regex_replace(text, std::regex(R"([\\().?'*+\[\]^$|{}])"), R"(\$&)");
}

// One tool's run and what may come of it when a step fails.
struct Tool {
  const char* module;
  bool copy;
  std::vector<std::string> lines;  // the whole run's lines, without their CR LF
  const char* failure;             // the ordinary line after a failed copy or delete
};

const Tool kPrjdup = {"PRJDUP", true,
                      {"Copying P.MAK       ", "  Copying P.MAK        to OUT\\P.MAK       ",
                       "  Copying M.FRM to OUT\\M.FRM", "  Copying N.FRM to OUT\\N.FRM"},
                      "Error occured while copying"};
const Tool kPrjzap = {"PRJZAP", false,
                      {"", "", "You are about to delete P.MAK        and all of its forms.",
                       "Are you sure? (Press 'Y', anything else cancels)", "Deleting P.MAK       ",
                       "  Deleting M.FRM", "  Deleting N.FRM"},
                      "Error occured while attemping Delete"};

class Exhaustion : public EmulationTest {
 protected:
  void Prepare(const Tool& tool) {
    emutest::Reset();
    emutest::SetDosVersion(5);
    out.clear();
    out.reserve(1 << 16);  // the capture itself takes no memory during the run
    for (const char* name : {"p.mak", "m.frm", "n.frm", "out/P.MAK", "out/M.FRM", "out/N.FRM"}) {
      std::remove(name);
    }
    Write("p.mak", Project({"M.FRM", "N.FRM"}));
    Write("m.frm", "member m");
    Write("n.frm", "member n");
    mkdir("out", 0755);
    emutest::SetCommandTail(tool.copy ? "p out" : "p");
    FeedKeys("y");
  }

  // What a run that met the failure printed must be the start of the whole run's output
  // (a fatal report may cut a line short: it begins with a line end of its own), then the
  // fatal report naming one of the causes; or whole lines up to a copy's or delete's line,
  // then that step's failure line; or the whole run.
  void ExpectAnAnswer(const Tool& tool, int code, const std::vector<std::string>& causes,
                      const std::string& what) {
    std::string whole;
    for (const std::string& line : tool.lines) whole += line + "\r\n";
    bool answered = code == 0 && out == whole;
    if (code == 255) {
      for (size_t k = 0; k <= whole.size() && !answered; ++k) {
        for (const std::string& cause : causes) {
          answered = answered ||
                     std::regex_match(out, std::regex(Escaped(whole.substr(0, k)) + FatalLine(cause, tool.module)));
        }
      }
    } else if (code == 0) {
      std::string prefix;
      for (const std::string& line : tool.lines) {
        prefix += line + "\r\n";
        const bool step = tool.copy ? line.rfind("  Copying ", 0) == 0
                                    : line.rfind("Deleting ", 0) == 0 || line.rfind("  Deleting ", 0) == 0;
        answered = answered || (step && out == prefix + tool.failure + "\r\n");
      }
    }
    EXPECT_TRUE(answered) << what << ": exit code " << code << ", output\n" << out;
    for (const char* name : {"m.frm", "n.frm"}) {
      const std::string upper = std::string(1, static_cast<char>(name[0] - 'a' + 'A')) + ".FRM";
      if (!tool.copy && out.find("  Deleting " + upper + "\r\n") != std::string::npos) continue;
      EXPECT_EQ(Read(name), std::string("member ") + name[0]) << what;
    }
    if (tool.copy) {
      EXPECT_EQ(Read("p.mak"), Project({"M.FRM", "N.FRM"})) << what;
      // A copy is whole, but for the one whose read failed, which keeps what was written
      // of it (as after any failed read).
      const std::string failed = tool.failure + std::string("\r\n");
      for (const char* name : {"m.frm", "n.frm"}) {
        const std::string upper = std::string(1, static_cast<char>(name[0] - 'a' + 'A')) + ".FRM";
        const std::string copy = "out/" + upper;
        if (!Exists(copy)) continue;
        const std::string line = "  Copying " + upper + " to OUT\\" + upper + "\r\n";
        const bool lastCopy = out.size() >= line.size() + failed.size() &&
                              out.compare(out.size() - line.size() - failed.size(), line.size() + failed.size(),
                                          line + failed) == 0;
        if (lastCopy) {
          EXPECT_EQ(Read(name).compare(0, Read(copy).size(), Read(copy)), 0) << what;
        } else {
          EXPECT_EQ(Read(copy), Read(name)) << what << ": a copy is whole";
        }
      }
    }
  }
};

// The core's own allocator refuses every allocation from the n-th on, for each n until a run
// needs no more than it was given.
TEST_F(Exhaustion, TheCoresMemoryAtEveryAllocation) {
  for (const Tool* tool : {&kPrjdup, &kPrjzap}) {
    bool whole = false;
    for (int n = 1; n < 10000 && !whole; ++n) {
      Prepare(*tool);
      emutest::FailAllocationsFrom(n);
      const int code = ExpectEnd([&] { tool->copy ? CopyRun() : DeleteRun(); });
      whole = !emutest::AllocationsFailed();
      emutest::FailAllocationsFrom(0);
      ExpectAnAnswer(*tool, code, {"Out of memory", "Out of string space"},
                     std::string(tool->module) + " allocation " + std::to_string(n));
      EXPECT_EQ(emutest::OpenFileHandles(), 0);
    }
    EXPECT_TRUE(whole) << tool->module;
  }
}

// The emulation's memory (host memory for its strings, listings and searches) runs out
// from its n-th allocation on. The allocations of a run are shared out among several tests
// (every kShares-th one each), which run side by side.
constexpr int kShares = 4;
class EmulationMemory : public Exhaustion, public ::testing::WithParamInterface<std::tuple<bool, int>> {};

TEST_P(EmulationMemory, AtEveryAllocation) {
  const Tool& tool = std::get<0>(GetParam()) ? kPrjdup : kPrjzap;
  bool whole = false;
  for (int n = 1 + std::get<1>(GetParam()); n < 100000 && !whole; n += kShares) {
    Prepare(tool);
    g_newFailed = false;
    g_newLeft = n - 1;
    const int code = ExpectEnd([&] { tool.copy ? CopyRun() : DeleteRun(); });
    g_newLeft = -1;
    whole = !g_newFailed;
    ExpectAnAnswer(tool, code, {"Out of memory", "Out of string space"},
                   std::string(tool.module) + " host allocation " + std::to_string(n));
  }
  EXPECT_TRUE(whole) << tool.module;
}

INSTANTIATE_TEST_SUITE_P(Shares, EmulationMemory,
                         ::testing::Combine(::testing::Bool(), ::testing::Range(0, kShares)));

// Every call that takes a file handle or looks through a directory fails, in its turn,
// with "too many open files" or "insufficient memory", as DOS answers when the system has
// none left.
TEST_F(Exhaustion, NoHandleOrMemoryAtEveryCall) {
  struct Row {
    uint16_t code;
    const char* cause;  // what the fatal report may name
  };
  const Row rows[] = {{4, "Too many files"}, {8, "Out of memory"}};
  for (const Tool* tool : {&kPrjdup, &kPrjzap}) {
    for (const Row& row : rows) {
      for (const uint8_t function : std::vector<uint8_t>{0x3D, 0x3C, 0x4E, 0x4F, 0x41}) {
        for (int nth = 1; nth <= 12; ++nth) {
          Prepare(*tool);
          Fault(function, nth, emutest::FaultKind::DosError, row.code);
          const int code = ExpectEnd([&] { tool->copy ? CopyRun() : DeleteRun(); });
          emutest::ClearFaults();
          ExpectAnAnswer(*tool, code, {row.cause},
                         std::string(tool->module) + " call " + std::to_string(function) + "h #" +
                             std::to_string(nth) + " error " + std::to_string(row.code));
          EXPECT_EQ(emutest::OpenFileHandles(), 0);
        }
      }
    }
  }
}

}  // namespace
