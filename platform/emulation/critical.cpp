/*
 * Writes DOS's answers into the caller's registers and runs the critical-error path. Check turns a
 * status of the system layer into success, a plain failure or a critical error, and both kinds of
 * failure leave their code in g_dos.lastError, which ExtendedError reports later. RaiseCritical
 * chooses the handler by comparing g_dos.vector24 with the two core addresses, so a handler runs
 * only while the vector holds its address.
 */
#include "platform/emulation/critical.h"

#include "platform/emulation/state.h"

namespace emu {
namespace {

// The core's handlers, as the core gave them with their addresses: what the core installs
// once, not DOS's state, so a fresh state keeps them.
plat::CriticalHandler g_servicesHandler = nullptr;
plat::CriticalHandler g_runtimeHandler = nullptr;

}  // namespace

void Fail(plat::Regs& r, uint16_t code) {
  r.carry = true;
  r.ax = code;
  g_dos.lastError = code;
}

void Succeed(plat::Regs& r, uint16_t ax) {
  r.carry = false;
  r.ax = ax;
}

void RaiseCritical(plat::Regs& r, uint8_t code, uint16_t extended, bool write,
                   uint16_t ignoreValue) {
  ++g_dos.raised;
  g_dos.lastError = extended != 0 ? extended : static_cast<uint16_t>(dos::kFirstCriticalError + code);
  const uint8_t ah = static_cast<uint8_t>(dos::kCriticalIgnoreAllowed | dos::kCriticalRetryAllowed |
                                          dos::kCriticalFailAllowed | (write ? dos::kCriticalWrite : 0));
  // Fail stands as the answer when the vector holds any other address or the core has given no
  // handler.
  uint8_t answer = dos::kFail;
  if (g_dos.vector24 == kServicesHandler && g_servicesHandler != nullptr) {
    answer = g_servicesHandler(ah, code);
  } else if (g_dos.vector24 == kRuntimeHandler && g_runtimeHandler != nullptr) {
    answer = g_runtimeHandler(ah, code);
  }
  if (answer == dos::kIgnore) {
    Succeed(r, ignoreValue);
  } else {
    // Every answer but ignore ends here, retry included: AX gets the general access denied, while
    // lastError keeps the specific code set above.
    r.carry = true;
    r.ax = kAccessDenied;
  }
}

bool Check(plat::Regs& r, const sys::Status& status, bool write) {
  // Zero is a valid critical code, so only a negative value means none.
  if (status.critical >= 0) {
    RaiseCritical(r, static_cast<uint8_t>(status.critical), 0, write, 0);
    return false;
  }
  if (status.error != 0) {
    Fail(r, status.error);
    // Must follow Fail, which has just put the general code in lastError.
    if (status.extended != 0) g_dos.lastError = status.extended;  // a sharing or lock violation
    return false;
  }
  return true;
}

unsigned CriticalErrorsRaised() { return g_dos.raised; }

plat::FarAddress CriticalVector() { return g_dos.vector24; }
void SetCriticalVector(plat::FarAddress handler) { g_dos.vector24 = handler; }

void SetCoreHandler(plat::FarAddress address, plat::CriticalHandler handler) {
  (address == kServicesHandler ? g_servicesHandler : g_runtimeHandler) = handler;
}

void ExtendedError(plat::Regs& r) {
  const uint16_t code = g_dos.lastError;
  r.carry = false;
  r.ax = code;
  const bool notFound = code == kFileNotFound || code == kPathNotFound;
  // The error class belongs in BH, hence the shift; BL stays 0.
  r.bx = static_cast<uint16_t>((notFound ? dos::kClassNotFound : 0) << 8);
  r.cx = 0;
  r.dx = r.si = r.di = 0;
}

void SetExtendedError(uint16_t code) { g_dos.lastError = code; }

}  // namespace emu
