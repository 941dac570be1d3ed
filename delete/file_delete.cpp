#include "delete/file_delete.h"

#include "platform/platform.h"
#include "shared/console.h"
#include "shared/dos_errors.h"
#include "shared/dos_search.h"

void DeleteOneFile(const Str& path) {
  BeginService();
  if (!StringToPath(path)) {
    TranslateDosError(kReasonBadPath);
  } else {
    plat::Regs r;
    r.ax = 0x4100;
    r.ptr = PathBuffer;
    if (CallDos(r) && r.carry) TranslateDosError(r.ax);
  }
  EndService();
}

int16_t ReadKey() {
  DiscardTypedAhead();
  plat::Regs r;
  r.ax = 0x0000;
  plat::Int16(r);
  const uint8_t character = static_cast<uint8_t>(r.ax & 0xFF);
  if (character != 0) return character;
  return static_cast<int16_t>(-static_cast<int16_t>(r.ax >> 8));
}
