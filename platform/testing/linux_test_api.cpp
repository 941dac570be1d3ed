// The part of the test interface that only the Linux system answers, and the reset of
// the emulation with the system under it.
#include "platform/emulation/emulation.h"
#include "platform/linux/linux_internal.h"
#include "platform/testing/hooks.h"

namespace hosttest {

int HeldWrites() { return Installed().heldWrites; }
void RefuseReservation(int nth) { Installed().refuseFrom = nth; }
void UseUnnamedFiles(bool unnamed) { Installed().unnamed = unnamed; }

void FailWriteOut(int nth, int error) {
  Installed().failWriteOutFrom = nth;
  Installed().failWriteOutError = error;
}

void CapReads(size_t bytes) { Installed().readCap = bytes; }
void ClockAhead(int64_t seconds) { Installed().clockAhead = seconds; }

void Reset() {
  Installed();
  emu::Reset();
  lnx::ResetWrites();
  Installed().Reset();
}

}  // namespace hosttest
