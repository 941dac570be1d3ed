// The file functions of int 21h, as MS-DOS answers them.
#pragma once

#include <cstdint>

#include "platform/emulation/handles.h"
#include "platform/platform.h"

namespace emu {

void Open(plat::Regs& r);                     // 3Dh
void Create(plat::Regs& r);                   // 3Ch
void Close(plat::Regs& r);                    // 3Eh
void Read(plat::Regs& r);                     // 3Fh
void Write(plat::Regs& r);                    // 40h
void Delete(plat::Regs& r);                   // 41h
void Seek(plat::Regs& r);                     // 42h
void Attributes(plat::Regs& r);               // 43h
void DeviceInformation(plat::Regs& r);        // 4400h
void FileTime(plat::Regs& r);                 // 5700h, 5701h

// After a write: one that failed or came back short (not one a critical error answered)
// keeps a created file from its name at the close.
void NoteWrite(uint16_t handle, uint16_t wanted, const plat::Regs& r, bool critical);

// The close of a file a create made, and what puts a file set aside under its name.
sys::Status CloseCreated(int number, Handle& h);
void SettleAside();

}  // namespace emu
