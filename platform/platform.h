// The one interface between the system and the machine. It mirrors the DOS and
// BIOS services the tools use: each call takes the registers DOS takes and gives
// back what DOS gives back (carry flag, AX and the other result registers); the core
// fills them in one place, shared/dos_calls.cpp. Two platforms implement all of it: the
// DOS emulation of platform/emulation/ over a modern system (Linux, platform/linux/, or
// Windows, platform/win32/), and real-mode DOS itself (platform/dos/). The core links
// neither: each program links it with exactly one.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plat {

// A far code or data address, segment in the high word and offset in the low word.
using FarAddress = uint32_t;

struct Regs {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0;
  uint16_t ds = 0, es = 0;  // ds: segment of a far DS:DX argument (25h); es: ES result (35h)
  const void* ptr = nullptr;  // the buffer at DS:DX (a near offset on DOS)
  bool carry = false;         // DOS's failure flag
  bool zero = false;          // the zero flag (int 16h function 01h: set = no key)
};

// int 21h, the DOS services. Functions used: 06h, 0Ch, 1Ah, 25h, 30h, 33h, 35h, 3Ch,
// 3Dh, 3Eh, 3Fh, 40h, 41h, 42h, 4300h, 4400h, 4Ch, 4Eh, 4Fh, 5700h, 5701h, 59h.
void Int21(Regs& r);
// int 16h, the BIOS keyboard: 00h wait for a key (AH scan code, AL character), 01h
// peek (zero flag set when no key is waiting).
void Int16(Regs& r);
// int 10h, the BIOS video: 0Eh teletype output of AL; 0Fh video mode (AH = columns).
void Int10(Regs& r);

// The DOS command tail from the program segment prefix: the text after the program
// name, ended by a carriage return (CR not counted in the length).
const uint8_t* CommandTail(uint16_t& length);

// Memory for the system's strings and arrays: nullptr when none is left.
void* Alloc(size_t bytes);
void Free(void* block);

// A critical-error handler of the core, which DOS calls in the middle of a DOS call.
// ah: AH as DOS passed it; code: the critical-error code (low byte of DI). The result is
// the action code for DOS (0 = ignore).
using CriticalHandler = uint8_t (*)(uint8_t ah, uint8_t code);

// The address for the critical-error vector (int 24h) under which DOS reaches a handler
// of the core: the file services' handler, or the run-time handler that guards the
// project file reader. The platform keeps the handler it is given for its slot, calls it
// when DOS calls the address and answers DOS with its result in AL.
FarAddress ServicesHandlerAddress(CriticalHandler handler);
FarAddress RuntimeHandlerAddress(CriticalHandler handler);

// A key that tells files apart whatever the spelling of their paths: two paths with
// equal keys name one file. The core compares keys wherever it asks whether two paths
// are one file (a copy onto its own source, the run's record of its copies), so a key
// is kept and compared long after it was taken. Writes at most kFileKeyMax bytes into
// key; false when the platform can tell nothing of the path (on the emulation: it names
// no existing file). failure is then 0, or the DOS error code of a look at the path that
// the system could not carry out (4: no descriptor left, 8: no memory), which tells nothing
// of whether the file is there.
constexpr uint16_t kFileKeyMax = 128;
bool FileKey(const char* path, uint8_t* key, uint16_t& length, uint16_t& failure);
// The key of the file open on handle, which the caller opened by path: taken from the open
// file itself where the platform knows it, since after the open the name may come to name
// another file (on DOS a file is known by its name only: the key of path).
bool OpenFileKey(uint16_t handle, const char* path, uint8_t* key, uint16_t& length);

// The printable form of a code address for the fatal error report.
FarAddress CodeAddress(const void* returnAddress);

}  // namespace plat

// The tool's entry point, called by the platform's start-up code, and the module name
// its fatal error report gives (each program's entry file defines both): the DOS start-up
// code reports too little memory with it before the tool can run.
void ToolMain();
extern const char kToolModule[];
