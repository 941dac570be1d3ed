// The part of the test interface that the emulation answers for every platform.
#include "platform/emulation/test_api.h"

#include "platform/emulation/critical.h"
#include "platform/emulation/emulation.h"
#include "platform/emulation/faults.h"
#include "platform/emulation/handles.h"

namespace hosttest {

// Each function here only forwards to emu and keeps no state, so a change in behaviour belongs
// there.
void ArmFault(const Fault& fault) { emu::ArmFault(fault); }
void ClearFaults() { emu::ClearFaults(); }
// The action is taken by value and moved on, so this layer adds no copy of what it captured.
void BeforeCall(uint8_t function, int nth, std::function<void()> action) {
  emu::BeforeCall(function, nth, std::move(action));
}
void StartTrace() { emu::StartTrace(); }
// Returned by value, so the caller's list stays unchanged whatever is traced afterwards.
std::vector<uint16_t> Trace() { return emu::Trace(); }
void SetDosVersion(uint8_t major) { emu::SetDosMajor(major); }
int OpenFileHandles() { return emu::OpenFileCount(); }
uint32_t CriticalVector() { return emu::CriticalVector(); }
void SetCommandTail(const std::string& tail) { emu::SetCommandTail(tail); }

}  // namespace hosttest
