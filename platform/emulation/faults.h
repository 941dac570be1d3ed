// Fault injection and the call trace, for tests: the n-th call of a function fails with a
// chosen DOS error or critical error, or a write comes back short; an action runs just
// before a chosen call; every call's AX can be recorded.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/emulation/test_api.h"
#include "platform/platform.h"

namespace emu {

// Records the call and runs what tests asked to happen before it. Answers true when an
// injected fault has dealt with the call; shortCount is set for a write to cut short.
bool BeforeDispatch(plat::Regs& r, int& shortCount);

void ArmFault(const hosttest::Fault& fault);
void ClearFaults();
void BeforeCall(uint8_t function, int nth, std::function<void()> action);
void StartTrace();
std::vector<uint16_t> Trace();
void ResetFaults();

}  // namespace emu
