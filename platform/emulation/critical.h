// DOS's answers and the critical-error path: a call fails with a DOS error code (which
// 59h then reports), or a device failure goes through the handler that the int 24h vector
// holds, as DOS calls it, and the call continues as that handler answers.
#pragma once

#include <cstdint>

#include "abi/dos_abi.h"
#include "platform/emulation/system.h"
#include "platform/platform.h"

namespace emu {

// DOS's error codes, as the emulation answers with them.
using dos::kAccessDenied;
using dos::kFileNotFound;
using dos::kInsufficientMemory;
using dos::kInvalidAccess;
using dos::kInvalidFunction;
using dos::kInvalidHandle;
using dos::kNoMoreFiles;
using dos::kPathNotFound;
using dos::kTooManyOpenFiles;

// What the int 24h vector can hold: DOS's own handler, or one of the core's two.
constexpr plat::FarAddress kDefaultDosHandler = 0xF0000000;
constexpr plat::FarAddress kServicesHandler = 0xF0000001;
constexpr plat::FarAddress kRuntimeHandler = 0xF0000002;

void Fail(plat::Regs& r, uint16_t code);
void Succeed(plat::Regs& r, uint16_t ax);
// With ignore the call returns as if it had worked, with ignoreValue in AX.
void RaiseCritical(plat::Regs& r, uint8_t code, uint16_t extended, bool write,
                   uint16_t ignoreValue);
// How many critical errors have been raised: a call that raised one was answered by the
// handler, not by DOS.
unsigned CriticalErrorsRaised();
// True when a system call succeeded; else r holds DOS's answer to it.
bool Check(plat::Regs& r, const sys::Status& status, bool write);

plat::FarAddress CriticalVector();
void SetCriticalVector(plat::FarAddress handler);
// The core's handler that DOS reaches at kServicesHandler or kRuntimeHandler.
void SetCoreHandler(plat::FarAddress address, plat::CriticalHandler handler);
// 59h: the code of the last failure; a test may set what it reports.
void ExtendedError(plat::Regs& r);
void SetExtendedError(uint16_t code);

}  // namespace emu
