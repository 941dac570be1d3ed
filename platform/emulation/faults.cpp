/*
 * Lets a test disturb chosen int 21h calls. Tests arm faults and actions that wait for the nth
 * call of a function, and BeforeDispatch, run ahead of each call, records AX when tracing, runs a
 * due action and then applies a due fault. Everything lives in globals, so it carries over from
 * one test to the next until ResetFaults clears it.
 */
#include "platform/emulation/faults.h"

#include "platform/emulation/critical.h"
#include "platform/emulation/handles.h"

namespace emu {
namespace {

struct ArmedFault {
  hosttest::Fault fault;
  int seen = 0;
};
struct Action {
  uint8_t function;
  int nth;
  int seen;
  std::function<void()> run;
};

std::vector<ArmedFault> g_faults;
std::vector<Action> g_actions;
bool g_tracing = false;
std::vector<uint16_t> g_trace;

// DOS frees a handle whose close failed (its buffers could not be written) all the same.
void FreeAfterFailedClose(uint8_t function, uint16_t handle) {
  // Only a close (3Eh) of a handle in the file range frees anything; the handles below
  // kFirstFileHandle stay as they are.
  if (function != 0x3E || handle < kFirstFileHandle || handle >= kMaxHandles) return;
  (void)Release(handle);
}

// A fault that a test asked for, applied instead of the call.
bool InjectFault(plat::Regs& r, int& shortCount) {
  const auto function = static_cast<uint8_t>(r.ax >> 8);
  auto hit = g_faults.end();
  for (auto it = g_faults.begin(); it != g_faults.end(); ++it) {
    // Every armed fault counts the calls of its function from the moment it was armed.
    if (it->fault.function == function && ++it->seen == it->fault.nth && hit == g_faults.end()) {
      // The loop goes on after a hit so that the remaining faults count this call too.
      hit = it;
    }
  }
  if (hit == g_faults.end()) return false;
  const hosttest::Fault f = hit->fault;
  g_faults.erase(hit);
  switch (f.kind) {
    case hosttest::FaultKind::DosError:
      Fail(r, f.code);
      // Has to come after Fail, which sets the extended error to the plain code.
      if (f.extended != 0) SetExtendedError(f.extended);
      FreeAfterFailedClose(function, r.bx);
      return true;
    case hosttest::FaultKind::Critical: {
      const uint16_t handle = r.bx;
      RaiseCritical(r, static_cast<uint8_t>(f.code), f.extended, function == 0x40, 0);
      FreeAfterFailedClose(function, handle);
      return true;
    }
    case hosttest::FaultKind::ShortWrite:
      // Not an answer in itself: false lets the call go ahead, and the caller learns from
      // shortCount how much to write.
      shortCount = f.code;
      return false;
  }
  return false;
}

}  // namespace

// True means that r already holds the answer and the call must not be served. As the action runs
// before the faults are looked at, a fault it arms with nth 1 can hit this same call.
bool BeforeDispatch(plat::Regs& r, int& shortCount) {
  if (g_tracing) g_trace.push_back(r.ax);
  for (auto it = g_actions.begin(); it != g_actions.end(); ++it) {
    if (it->function == (r.ax >> 8) && ++it->seen == it->nth) {
      // Moved out and erased before it runs, since the action may itself call BeforeCall or
      // ClearFaults and change g_actions; the break then keeps the dead iterator from being used.
      const std::function<void()> run = std::move(it->run);
      g_actions.erase(it);
      run();
      break;
    }
  }
  return InjectFault(r, shortCount);
}

void ArmFault(const hosttest::Fault& fault) { g_faults.push_back({fault, 0}); }

void ClearFaults() {
  g_faults.clear();
  g_actions.clear();
}

void BeforeCall(uint8_t function, int nth, std::function<void()> action) {
  g_actions.push_back({function, nth, 0, std::move(action)});
}

void StartTrace() {
  g_tracing = true;
  g_trace.clear();
}

std::vector<uint16_t> Trace() { return g_trace; }

// Goes further than ClearFaults, which leaves tracing and the recorded trace alone.
void ResetFaults() {
  ClearFaults();
  g_tracing = false;
  g_trace.clear();
}

}  // namespace emu
