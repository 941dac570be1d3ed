// The error model of the DOS file services: one error word, the gate for every DOS
// call, the services' critical-error handler and the two translation tables.
#pragma once

#include <cstdint>

#include "abi/dos_abi.h"
#include "platform/platform.h"

extern int16_t ErrorCode;
extern uint8_t CriticalErrorFlag;
// 1 once the services' handler has run during the current service: ErrorCode then
// holds a device failure, not a DOS answer. Cleared by BeginService.
extern uint8_t CriticalErrorMet;
extern uint8_t DosMajorVersion;
extern plat::FarAddress SavedCriticalHandler;
extern const uint8_t CriticalErrorTable[14];
extern const uint8_t DosErrorTable[34];

// Reason codes of the services, translated through DosErrorTable like DOS codes.
enum ReasonCode : uint16_t {
  kReasonBadPath = 19,       // path empty or longer than 64 characters: 64
  kReasonShortWrite = 21,    // fewer bytes written than read: 61
  kReasonNoAttributes = 22,  // create refused, attributes unreadable: 67
  kReasonShortString = 27,   // caller's string too short: 83
  kReasonLock = 30,          // lock violation: 85
  kReasonSharing = 31,       // sharing violation: 86
  kReasonReadOnly = 32,      // create refused, file read-only: 87
};

// The error numbers DosErrorTable gives the two violations' reason codes.
enum ViolationNumber : int16_t {
  kNumberLockViolation = 85,
  kNumberSharingViolation = 86,
};

// A service starts with BeginService and leaves through EndService exactly once.
// Its error exit is wherever it goes when CallDos answers false: the call met a
// critical error, ErrorCode holds the handler's number, and no later step of the
// service may run.
void BeginService();
void EndService();
[[nodiscard]] bool CallDos(plat::Regs& request);

void TranslateDosError(uint16_t code);
void TranslateCriticalError(uint16_t code);
// The error number of a critical error: a sharing or lock violation by the extended
// error (DOS 3 and later), anything else by its critical-error code.
int16_t CriticalErrorNumber(uint8_t code);
// DOS function 59h: the extended error code; violation is set for a sharing violation
// (giving kReasonSharing) or a lock violation (giving kReasonLock).
uint16_t QueryExtendedError(bool& violation);
// After a refused create: access denied becomes kReasonNoAttributes or kReasonReadOnly.
// Answers false when the attribute query met a critical error (go to the error exit).
[[nodiscard]] bool RefineDeniedCreate(uint16_t& code, const char* path);
// The services' critical-error handler, which BeginService installs: it records the
// failure in ErrorCode and answers ignore (0).
uint8_t CriticalErrorHandler(uint8_t ah, uint8_t code);

int16_t LastErrorFlag();
