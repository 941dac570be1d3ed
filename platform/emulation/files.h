// The file functions of int 21h, as MS-DOS answers them: those that open, create, close
// and delete files and read attributes in files.cpp, those on an open handle in file_io.cpp.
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

}  // namespace emu
