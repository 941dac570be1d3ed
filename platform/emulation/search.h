// Find first and find next (4Eh, 4Fh) and the find area they fill (the disk transfer area
// set by 1Ah). As on DOS, the state of a search lives in the find area's 21 reserved bytes.
#pragma once

#include "platform/platform.h"

namespace emu {

void SetFindArea(plat::Regs& r);
void FindFirst(plat::Regs& r);
void FindNext(plat::Regs& r);

}  // namespace emu
