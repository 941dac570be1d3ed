/*
 * Deletes a file through DOS and reads a key through the BIOS.
 */
#include "delete/file_delete.h"

#include "platform/platform.h"
#include "shared/console.h"
#include "shared/dos_calls.h"
#include "shared/dos_errors.h"
#include "shared/dos_search.h"

void DeleteOneFile(const Str& path) {
  BeginService();
  if (!StringToPath(path)) {
    TranslateDosError(kReasonBadPath);
  } else {
    const DosAnswer deleted = DosDelete(PathBuffer, CallDos);
    // A call that was not reached has no DOS error code in ax to translate.
    if (deleted.reached && deleted.failed) TranslateDosError(deleted.ax);
  }
  EndService();
}

int16_t ReadKey() {
  DiscardTypedAhead();
  const uint16_t key = BiosReadKey();
  const uint8_t character = static_cast<uint8_t>(key & 0xFF);
  if (character != 0) return character;
  // A key word of 3B00h has a zero low byte and gives -59.
  return static_cast<int16_t>(-static_cast<int16_t>(key >> 8));
}
