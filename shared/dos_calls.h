// The machine's services the tools use, one function each: the DOS functions of int 21h
// and the BIOS keyboard and video calls. Each fills the registers itself, issues the call
// through the gate it is given and gives back DOS's own answer, so that no other part of
// the tools fills registers or names a function number.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// How a DOS call is issued. A gate answers false when it diverted the call: the file
// services' CallDos does so after a critical error, and the service then goes to its
// error exit. The reader's gate ends the tool instead; DirectCall issues the call as it is.
using DosGate = bool (*)(plat::Regs&);
bool DirectCall(plat::Regs& r);

// DOS's answer: whether the gate let the call through, DOS's failure flag (carry), and AX
// (an error code after a failure, else a handle, a count, ...). Not to be dropped: a caller
// that has no use for it says so, with a cast to void and the reason.
struct [[nodiscard]] DosAnswer {
  bool reached = false;
  bool failed = false;
  uint16_t ax = 0;
};

DosAnswer DosCreate(const char* path, uint16_t attributes, DosGate gate);        // 3Ch
DosAnswer DosOpen(const char* path, uint8_t access, DosGate gate);               // 3Dh
DosAnswer DosClose(uint16_t handle, DosGate gate);                               // 3Eh
DosAnswer DosRead(uint16_t handle, void* buffer, uint16_t count, DosGate gate);  // 3Fh
DosAnswer DosWrite(uint16_t handle, const void* buffer, uint16_t count, DosGate gate);  // 40h
DosAnswer DosDelete(const char* path, DosGate gate);                             // 41h
// 42h: origin a dos::SeekOrigin (the start, the current position, the end); the new position.
DosAnswer DosSeek(uint16_t handle, uint8_t origin, int32_t offset, uint32_t& position,
                  DosGate gate);
DosAnswer DosGetAttributes(const char* path, uint16_t& attributes, DosGate gate);  // 4300h
DosAnswer DosDeviceInformation(uint16_t handle, uint16_t& information, DosGate gate);  // 4400h
DosAnswer DosSetFindArea(void* area, DosGate gate);                              // 1Ah
DosAnswer DosFindFirst(const char* pattern, uint16_t attributes, DosGate gate);  // 4Eh
DosAnswer DosFindNext(DosGate gate);                                             // 4Fh
DosAnswer DosGetFileTime(uint16_t handle, uint16_t& time, uint16_t& date, DosGate gate);  // 5700h
DosAnswer DosSetFileTime(uint16_t handle, uint16_t time, uint16_t date, DosGate gate);    // 5701h

// Calls that cannot fail, issued directly.
plat::FarAddress DosGetCriticalVector();              // 3524h
void DosSetCriticalVector(plat::FarAddress handler);  // 2524h
uint8_t DosMajorVersionNumber();                       // 30h
uint16_t DosExtendedErrorCode();                       // 5900h
uint8_t DosGetBreakCheck();                            // 3300h
void DosSetBreakCheck(uint8_t state);                  // 3301h
void DosDirectOutput(uint8_t byte);                    // 06h
[[noreturn]] void DosEndProcess(uint8_t code);         // 4Ch

// The BIOS.
void BiosTeletype(uint8_t byte);  // int 10h 0Eh
uint8_t BiosColumns();            // int 10h 0Fh: the columns of the text screen
bool BiosKeyWaiting();            // int 16h 01h
uint16_t BiosReadKey();           // int 16h 00h: scan code in the high byte, character low
