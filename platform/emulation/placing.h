// A file a create made takes its name at its close, unless a write to it failed: then it is
// set aside until the next call, which puts it under its name, or the delete of its name,
// which removes both it and the file the name held.
#pragma once

#include <cstdint>

#include "platform/emulation/handles.h"
#include "platform/emulation/system.h"
#include "platform/platform.h"

namespace emu {

// After a write: one that failed or came back short (not one a critical error answered)
// keeps a created file from its name at the close.
void NoteWrite(uint16_t handle, uint16_t wanted, const plat::Regs& r, bool critical);

// The close of a file a create made, and what puts a file set aside under its name.
sys::Status CloseCreated(int number, Handle& h);
void SettleAside();

}  // namespace emu
