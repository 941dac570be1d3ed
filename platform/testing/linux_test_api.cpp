// The part of the test interface that only the Linux system answers.
#include "platform/linux/linux_internal.h"
#include "platform/testing/hooks.h"

namespace emutest {

// Sets or reads fields of the one Hooks object, which the Linux system asks as it works; only the
// watch count comes from the system itself.
int HeldWrites() { return Installed().heldWrites; }
void RefuseReservation(int nth) { Installed().refuseFrom = nth; }
void UseUnnamedFiles(bool unnamed) { Installed().unnamed = unnamed; }
void LinkUnnamedByDescriptor(bool by) { Installed().byDescriptor = by; }

// A write-out with nothing held never asks the hook, so it does not count: 2 lets one real
// write-out pass and fails the next, once.
void FailWriteOut(int nth, int error) {
  Installed().failWriteOutFrom = nth;
  Installed().failWriteOutError = error;
}

void FailCopy(int nth, int error) {
  Installed().failCopyFrom = nth;
  Installed().failCopyError = error;
}

uint64_t CopiedBytes() { return Installed().copiedBytes; }
void BeforeCopy(std::function<void()> action) { Installed().copyAction = std::move(action); }
// StartWriting asks this once per file, so set it before the file is begun.
void CopyEverywhere(bool on) { Installed().copyEverywhere = on; }

void CapReads(size_t bytes) { Installed().readCap = bytes; }
void UseWatches(bool watches) { Installed().watches = watches; }
int WatchedDirectories() { return lnx::WatchCount(); }

void AtCommitSteps(std::function<void(int step)> action) { Installed().commitAction = std::move(action); }

}  // namespace emutest
