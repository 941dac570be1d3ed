// What a DOS call returns for a host error.
#include <cerrno>

#include "platform/emulation/critical.h"
#include "platform/linux/linux_internal.h"

namespace lnx {

// Host errors as a FAT disk would give them; device-level failures are critical errors.
sys::Status StatusOf(int error, bool write) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return sys::Status::Error(emu::kPathNotFound);
    case EMFILE:
    case ENFILE:
      return sys::Status::Error(emu::kTooManyOpenFiles);
    case EROFS:
      return sys::Status::Critical(dos::kCriticalWriteProtected);
    case EIO:
      return sys::Status::Critical(write ? dos::kCriticalWriteFault : dos::kCriticalReadFault);
    case ENXIO:
    case ENODEV:
      return sys::Status::Critical(dos::kCriticalNotReady);
    default:
      return sys::Status::Error(emu::kAccessDenied);
  }
}

void NoAnswerWithout(int error) {
  if (error == EMFILE || error == ENFILE) throw sys::LookFailed{emu::kTooManyOpenFiles};
  if (error == ENOMEM) throw sys::LookFailed{emu::kInsufficientMemory};
}

}  // namespace lnx
