// DOS emulated on a modern system, as the platforms that have no DOS of their own use it:
// int 21h with MS-DOS's answers over the system layer of system.h.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace emu {

// int 21h. No allocation of the emulation ends the tool: a call that cannot get its
// memory fails as DOS fails it, with insufficient memory (8).
void Dispatch21(plat::Regs& r);

int CloseAllFiles();
int OpenFileCount();
bool FileKey(const char* path, uint8_t* key, uint16_t& length);
plat::FarAddress CriticalVector();
// Forgets everything: handles, searches, listings, faults, vector and find area; the DOS
// version stays.
void Reset();
void SetDosMajor(uint8_t major);
// The arguments as DOS's command tail (every "/" read as "\", ended by CR); the
// emulation keeps it for plat::CommandTail.
void SetCommandTail(const std::string& tail);

}  // namespace emu
