// DOS emulated on a modern system, as the platforms that have no DOS of their own use it:
// int 21h with MS-DOS's answers over the system layer of system.h.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace emu {

// int 21h, and the state of the emulation (dispatch.cpp). No allocation of the emulation
// ends the tool: a call that cannot get its memory fails as DOS fails it, with
// insufficient memory (8); one whose look at the file system the system could not carry
// out (sys::LookFailed) fails with the system's reason, never as a name not found.
void Dispatch21(plat::Regs& r);
// Starts from a fresh state (state.h): handles, searches, listings, vector, find area, the
// output held back and the rest; the DOS version and the command tail stay.
void Reset();
// The arguments as DOS's command tail (every "/" read as "\", ended by CR); the
// emulation keeps it for plat::CommandTail (platform_interface.cpp).
void SetCommandTail(const std::string& tail);

}  // namespace emu
