// The walk over a DOS path, written once for every system under the emulation: the drive,
// the directories one component at a time ("." and ".." as DOS steps them), then the last
// component as the call wants it. The system gives only the steps (system.h, Place).
#pragma once

#include <cstdint>

#include "platform/emulation/system.h"

namespace emu {

// Resolves a DOS path for one kind of call; false with DOS's error code for that call.
bool Resolve(const char* dosPath, sys::Call call, sys::Target& target, uint16_t& error);

}  // namespace emu
