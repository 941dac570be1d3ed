// The staged files of the emulation: what DOS does with a file that a create made (commit
// it under its name at its close, set it aside after a failed write until the next call
// shows whether the program deletes its name), over the system's staged file (system.h),
// and the one registry of what an interruption must discard.
#pragma once

#include "platform/emulation/system.h"

namespace emu {

// The registry: one slot per staged file, armed once the system has made the file, and
// taken by whoever acts on it first, the main code (to commit or discard it) or an
// interruption (to discard it), each by an atomic exchange, so that the two never act on
// one file twice.
void ArmDiscard(int slot);
// False when an interruption took the slot first: the file is then its to discard.
bool TakeDiscard(int slot);
// From the signal handler (or the interruption's thread, under the system's lock): every
// staged file still armed is discarded. Safe in a signal handler.
void DiscardOnInterruption();

// The system's staged file of slot made for target, armed in the registry.
sys::Status Stage(const sys::Target& target, uint16_t attributes, uint64_t expected, int slot,
                  sys::Native& native, sys::FileInfo& info);
// Committed under its name (placed false: it was discarded, the name keeps what it holds).
sys::Status Commit(int slot, bool& placed);
// Discarded: only what the stage made goes, and with the target, the name while it holds
// what it held at the stage.
sys::Status Discard(int slot, bool withTarget);

}  // namespace emu
