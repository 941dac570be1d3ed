// The hooks and the part of the test interface that the emulation answers for every
// platform: faults on demand, actions before a call, the trace, the output, the end of the
// process, the allocator.
#include "platform/testing/hooks.h"

#include "platform/emulation/critical.h"
#include "platform/emulation/emulation.h"
#include "platform/emulation/handles.h"
#include "platform/emulation/state.h"

namespace emutest {
namespace {

// DOS frees a handle whose close failed (its buffers could not be written) all the same.
void FreeAfterFailedClose(uint8_t function, uint16_t handle) {
  if (function != 0x3E || handle < emu::kFirstFileHandle || handle >= emu::kMaxHandles) return;
  (void)emu::Release(handle);
}

}  // namespace

Hooks& Installed() {
  static Hooks* const hooks = new Hooks;  // never destroyed: the emulation may ask it to the end
  emu::g_testHooks = hooks;
  return *hooks;
}

// Records the call and runs what tests asked to happen before it.
bool Hooks::BeforeCall(plat::Regs& r) {
  if (tracing) trace.push_back(r.ax);
  for (auto it = actions.begin(); it != actions.end(); ++it) {
    if (it->function == (r.ax >> 8) && ++it->seen == it->nth) {
      const std::function<void()> run = std::move(it->run);
      actions.erase(it);
      run();
      break;
    }
  }
  return InjectFault(r);
}

// A fault that a test asked for, applied instead of the call; a write cut short is
// served, shorter.
bool Hooks::InjectFault(plat::Regs& r) {
  shortCount = -1;
  const auto function = static_cast<uint8_t>(r.ax >> 8);
  auto hit = faults.end();
  for (auto it = faults.begin(); it != faults.end(); ++it) {
    // Every armed fault counts the calls of its function from the moment it was armed.
    if (it->fault.function == function && ++it->seen == it->fault.nth && hit == faults.end()) {
      hit = it;
    }
  }
  if (hit == faults.end()) return false;
  const Fault f = hit->fault;
  faults.erase(hit);
  switch (f.kind) {
    case FaultKind::DosError:
      emu::Fail(r, f.code);
      if (f.extended != 0) emu::SetExtendedError(f.extended);
      FreeAfterFailedClose(function, r.bx);
      return true;
    case FaultKind::Critical: {
      const uint16_t handle = r.bx;
      emu::RaiseCritical(r, static_cast<uint8_t>(f.code), f.extended, function == 0x40, 0);
      FreeAfterFailedClose(function, handle);
      return true;
    }
    case FaultKind::ShortWrite:
      shortCount = f.code;
      return false;
    case FaultKind::ShortRead:
      if (f.code < r.cx) r.cx = f.code;
      return false;
  }
  return false;
}

size_t Hooks::WriteLength(size_t wanted) {
  const int cut = shortCount;
  shortCount = -1;
  return cut >= 0 && static_cast<size_t>(cut) < wanted ? static_cast<size_t>(cut) : wanted;
}

bool Hooks::TakeOutput(const uint8_t* bytes, size_t count) {
  if (sink == nullptr) return false;
  sink->append(reinterpret_cast<const char*>(bytes), count);
  return true;
}

void Hooks::BeforeExit(int code) {
  if (exitHook != nullptr) exitHook(code);
}

bool Hooks::RefuseAllocation() {
  if (allocationsLeft == 0) return true;
  if (allocationsLeft > 0) --allocationsLeft;
  return false;
}

bool Hooks::RefuseReservation() { return refuseFrom > 0 && --refuseFrom == 0; }

bool Hooks::FailWriteOut(int& error) {
  if (failWriteOutFrom <= 0 || --failWriteOutFrom != 0) return false;
  error = failWriteOutError;
  return true;
}

bool Hooks::FailCopy(int& error) {
  if (failCopyFrom <= 0 || --failCopyFrom != 0) return false;
  error = failCopyError;
  return true;
}

size_t Hooks::ReadLength(size_t wanted) { return readCap > 0 && wanted > readCap ? readCap : wanted; }

void Hooks::Reset() {
  faults.clear();
  actions.clear();
  tracing = false;
  trace.clear();
  shortCount = -1;
  allocationsLeft = -1;
  refuseFrom = 0;
  failWriteOutFrom = 0;
  heldWrites = 0;
  failCopyFrom = 0;
  copiedBytes = 0;
  copyAction = nullptr;
  copyEverywhere = false;
  unnamed = true;
  byDescriptor = true;
  readCap = 0;
  clockAhead = 0;
  commitAction = nullptr;
  outputAction = nullptr;
  watches = true;
}

void AfterOutputWritten(std::function<void()> action) { Installed().outputAction = std::move(action); }

void ArmFault(const Fault& fault) { Installed().faults.push_back({fault, 0}); }

void ClearFaults() {
  Installed().faults.clear();
  Installed().actions.clear();
}

void BeforeCall(uint8_t function, int nth, std::function<void()> action) {
  Installed().actions.push_back({function, nth, 0, std::move(action)});
}

void StartTrace() {
  Installed().tracing = true;
  Installed().trace.clear();
}

std::vector<uint16_t> Trace() { return Installed().trace; }

void FailAllocationsFrom(int nth) { Installed().allocationsLeft = nth <= 0 ? -1 : nth - 1; }
bool AllocationsFailed() { return Installed().allocationsLeft == 0; }
void ClockAhead(int64_t seconds) { Installed().clockAhead = seconds * 1000000000; }
void ClockAheadBy(int64_t nanoseconds) { Installed().clockAhead = nanoseconds; }
void CaptureOutput(std::string* sink) { Installed().sink = sink; }
void SetExitHook(void (*hook)(int)) { Installed().exitHook = hook; }

void SetDosVersion(uint8_t major) {
  Installed();
  emu::g_dos.dosMajor = major;
}

void SetCommandTail(const std::string& tail) {
  Installed();
  emu::SetCommandTail(tail);
}

int OpenFileHandles() { return emu::OpenFileCount(); }
uint32_t CriticalVector() { return emu::CriticalVector(); }

void Reset() {
  Installed();
  emu::Reset();  // the system under it too
  Installed().Reset();
}

}  // namespace emutest
