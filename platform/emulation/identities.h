// The identities the emulation shows for files: a created file takes its name by replacing
// the file that held it and so comes with an identity of its own, but the run record
// keeps the one the name had. And the keys the platform gives for files (plat::FileKey).
#pragma once

#include <cstdint>

#include "platform/emulation/handles.h"
#include "platform/emulation/state.h"
#include "platform/emulation/system.h"

namespace emu {

Identity IdentityOf(const sys::FileInfo& info);
// The identity shown for a file the system gives this one.
Identity Shown(const Identity& id);
// Puts the identity shown into what the system said of a file.
void Show(sys::FileInfo& info);

// A file a create has just made: is its identity one that a file of ours had before?
void NoteNewIdentity(const sys::FileInfo& info) noexcept;
// A created file that took its name: it is known by the identity of the file it replaced.
void NoteReplaced(const Placing& p) noexcept;

bool FileKey(const char* path, uint8_t* key, uint16_t& length, uint16_t& failure);
// The key of the file open on a handle, from the identity its open gave (plat::OpenFileKey).
bool OpenFileKey(uint16_t handle, uint8_t* key, uint16_t& length);

}  // namespace emu
