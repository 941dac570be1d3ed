// The reset of the emulation with the Windows system under it. The calls that only the
// Linux system answers (held writes, reservations, write-outs, unnamed files, the read cap,
// the clock) have no Windows form.
#include "platform/emulation/emulation.h"
#include "platform/testing/hooks.h"

namespace hosttest {

void Reset() {
  Installed();
  emu::Reset();
  Installed().Reset();
}

}  // namespace hosttest
