// The hooks the testing library installs in the emulation: what the emutest:: calls
// arm, kept here, and asked by the emulation and the system at the places a test steers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/emulation/test_hooks.h"
#include "platform/testing/test_api.h"

namespace emutest {

class Hooks final : public emu::TestHooks {
 public:
  bool BeforeCall(plat::Regs& r) override;
  size_t WriteLength(size_t wanted) override;
  bool TakeOutput(const uint8_t* bytes, size_t count) override;
  bool TakesOutput() const override { return sink != nullptr; }
  void OutputWritten() override {
    if (outputAction) outputAction();
  }
  void BeforeExit(int code) override;
  bool RefuseAllocation() override;
  bool RefuseReservation() override;
  bool FailWriteOut(int& error) override;
  void NoteHeldWrite() override { ++heldWrites; }
  void BeforeCopy() override {
    if (copyAction) copyAction();
  }
  bool FailCopy(int& error) override;
  bool CopyEverywhere() override { return copyEverywhere; }
  void NoteCopied(size_t bytes) override { copiedBytes += bytes; }
  bool UnnamedFiles() override { return unnamed; }
  bool LinkByDescriptor() override { return byDescriptor; }
  size_t ReadLength(size_t wanted) override;
  int64_t ClockAhead() override { return clockAhead; }
  void CommitStep(int step) override {
    if (commitAction) commitAction(step);
  }
  bool UseWatches() override { return watches; }

  // Back to a clean run: no faults, actions or trace, no switch set (the capture and the
  // exit hook stay).
  void Reset();

  struct ArmedFault {
    Fault fault;
    int seen = 0;
  };
  struct Action {
    uint8_t function;
    int nth;
    int seen;
    std::function<void()> run;
  };
  std::vector<ArmedFault> faults;
  std::vector<Action> actions;
  bool tracing = false;
  std::vector<uint16_t> trace;
  int shortCount = -1;  // the call being served is a write cut to this many bytes

  std::string* sink = nullptr;
  std::function<void()> outputAction;
  void (*exitHook)(int) = nullptr;
  int allocationsLeft = -1;  // allocations until the allocator fails (-1: never)

  int refuseFrom = 0;  // the n-th reservation from now on is refused (0: none)
  int failWriteOutFrom = 0;  // the n-th write-out from now on fails (0: none)...
  int failWriteOutError = 0;  // ... with this errno
  int heldWrites = 0;
  int failCopyFrom = 0;  // the n-th copy of a range from now on fails (0: none)...
  int failCopyError = 0;  // ... with this errno
  uint64_t copiedBytes = 0;
  std::function<void()> copyAction;  // before each copy of a range
  bool copyEverywhere = false;
  bool unnamed = true;  // false makes every new file a named one
  bool byDescriptor = true;
  size_t readCap = 0;   // the most bytes a read gives (0: as many as asked)
  int64_t clockAhead = 0;  // nanoseconds
  std::function<void(int)> commitAction;  // at each step of each commit
  bool watches = true;

 private:
  bool InjectFault(plat::Regs& r);
};

// The hooks, installed in the emulation from the first call on.
Hooks& Installed();

}  // namespace emutest
