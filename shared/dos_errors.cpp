/*
 * Turns DOS failures into the error numbers the tools report, and stops a service that meets a
 * critical error. BeginService swaps in CriticalErrorHandler, which DOS enters in the middle of a
 * call; it leaves a number in ErrorCode and raises CriticalErrorFlag, and CallDos turns that flag
 * into a false answer once DOS returns. EndService puts the earlier vector back.
 */
#include "shared/dos_errors.h"

#include "abi/dos_abi.h"
#include "shared/dos_calls.h"

int16_t ErrorCode = 0;
// CallDos clears this after the call that raised it; CriticalErrorMet stays set, so a caller can
// still see the failure after EndService.
uint8_t CriticalErrorFlag = 0;
uint8_t CriticalErrorMet = 0;
uint8_t DosMajorVersion = 0;
plat::FarAddress SavedCriticalHandler = 0;

const uint8_t CriticalErrorTable[14] = {
    70,  // 0 disk write-protected
    68,  // 1 unknown unit
    71,  // 2 drive not ready
    57,  // 3 unknown command
    57,  // 4 data error (CRC)
    57,  // 5 bad request structure length
    57,  // 6 seek error
    72,  // 7 unknown media type
    57,  // 8 sector not found
    27,  // 9 printer out of paper
    25,  // 10 write fault
    57,  // 11 read fault
    57,  // 12 general failure
    127, // 13 and above
};

const uint8_t DosErrorTable[34] = {
    0,   127, 53, 76, 78, 75, 52, 127, 127, 127,  // 0-9
    127, 127, 127, 127, 127, 77, 75, 74, 53, 64,  // 10-19
    58,  61,  67, 62, 80, 81, 82, 83, 84, 73,     // 20-29
    85,  86,  87, 127,                            // 30-33
};

void BeginService() {
  // There is one place to save the vector: a second BeginService before EndService would save the
  // services' own handler and lose the caller's.
  SavedCriticalHandler = DosGetCriticalVector();
  DosSetCriticalVector(plat::ServicesHandlerAddress(CriticalErrorHandler));
  DosMajorVersion = DosMajorVersionNumber();
  ErrorCode = 0;
  CriticalErrorFlag = 0;
  CriticalErrorMet = 0;
}

void EndService() { DosSetCriticalVector(SavedCriticalHandler); }

bool CallDos(plat::Regs& request) {
  plat::Int21(request);
  if (CriticalErrorFlag == 0) return true;
  CriticalErrorFlag = 0;
  return false;
}

void TranslateDosError(uint16_t code) {
  ErrorCode = DosErrorTable[code > 33 ? 33 : code];
}

void TranslateCriticalError(uint16_t code) {
  const uint8_t low = static_cast<uint8_t>(code & 0xFF);
  ErrorCode = CriticalErrorTable[low > 13 ? 13 : low];
}

uint16_t QueryExtendedError(bool& violation) {
  const uint16_t code = DosExtendedErrorCode();
  violation = true;
  // Index 32 of DosErrorTable belongs to kReasonReadOnly, so the violations are given indexes of
  // their own, 31 and 30.
  if (code == dos::kSharingViolation) return kReasonSharing;
  if (code == dos::kLockViolation) return kReasonLock;
  violation = false;
  return code;
}

int16_t CriticalErrorNumber(uint8_t code) {
  bool violation = false;
  uint16_t reason = 0;
  if (DosMajorVersion >= 3) reason = QueryExtendedError(violation);
  // Only a violation uses reason as an index, so it is 30 or 31 here; otherwise code 2 gives 71,
  // for example.
  return violation ? DosErrorTable[reason] : CriticalErrorTable[code > 13 ? 13 : code];
}

uint8_t CriticalErrorHandler(uint8_t /*ah*/, uint8_t code) {
  ErrorCode = CriticalErrorNumber(code);
  CriticalErrorFlag = 1;
  CriticalErrorMet = 1;
  return dos::kIgnore;  // the service's CallDos diverts to its error exit
}

bool RefineDeniedCreate(uint16_t& code, const char* path) {
  if (code != dos::kAccessDenied) return true;
  uint16_t attributes = 0;
  const DosAnswer answer = DosGetAttributes(path, attributes, CallDos);
  if (!answer.reached) return false;
  if (answer.failed) {
    code = kReasonNoAttributes;
  } else if ((attributes & dos::kAttrReadOnly) != 0) {
    code = kReasonReadOnly;
  }
  return true;
}

int16_t LastErrorFlag() { return ErrorCode != 0 ? -1 : 0; }
