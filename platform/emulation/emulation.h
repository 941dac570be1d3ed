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
int SameFile(uint16_t handle, const char* path);
bool FileKey(const char* path, uint8_t* key, uint16_t& length);
plat::FarAddress CriticalVector();
// Starts from a fresh state (state.h): handles, searches, listings, vector, find area and
// the rest; the DOS version and the command tail stay.
void Reset();
// The arguments as DOS's command tail (every "/" read as "\", ended by CR); the
// emulation keeps it for plat::CommandTail.
void SetCommandTail(const std::string& tail);

}  // namespace emu
