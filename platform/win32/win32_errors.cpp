// Win32 errors as DOS gives them: the DOS error of each, and the failures of a device as
// the critical errors DOS raises for them.
#include "platform/emulation/critical.h"
#include "platform/win32/win32_internal.h"

namespace win32 {

// Call this only after a Win32 call has failed, with GetLastError read before anything else can
// change it: no branch returns success, even for error 0. Codes that are no failure to the caller
// must be taken out first, as ReadFile does with ERROR_BROKEN_PIPE and WriteFile with
// ERROR_DISK_FULL.
sys::Status StatusOf(DWORD error, bool write) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND: return sys::Status::Error(emu::kFileNotFound);
    // A malformed or overlong name ends up here too, not under file not found.
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_DIRECTORY:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE: return sys::Status::Error(emu::kPathNotFound);
    case ERROR_TOO_MANY_OPEN_FILES: return sys::Status::Error(emu::kTooManyOpenFiles);
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return sys::Status::Error(emu::kInsufficientMemory);
    // The main code matches the default's; only the second argument tells a sharing or lock
    // conflict from a plain refusal.
    case ERROR_SHARING_VIOLATION: return sys::Status::Error(emu::kAccessDenied, dos::kSharingViolation);
    case ERROR_LOCK_VIOLATION: return sys::Status::Error(emu::kAccessDenied, dos::kLockViolation);
    // OpenFile retries read-only before it gets here, so a protected disk alone does not fail an
    // open.
    case ERROR_WRITE_PROTECT: return sys::Status::Critical(dos::kCriticalWriteProtected);
    case ERROR_BAD_UNIT: return sys::Status::Critical(dos::kCriticalUnknownUnit);
    case ERROR_NOT_READY:
    case ERROR_DEVICE_NOT_CONNECTED: return sys::Status::Critical(dos::kCriticalNotReady);
    case ERROR_BAD_COMMAND: return sys::Status::Critical(dos::kCriticalUnknownCommand);
    case ERROR_CRC: return sys::Status::Critical(dos::kCriticalDataError);
    case ERROR_BAD_LENGTH: return sys::Status::Critical(dos::kCriticalBadLength);
    case ERROR_SEEK: return sys::Status::Critical(dos::kCriticalSeekError);
    case ERROR_NOT_DOS_DISK: return sys::Status::Critical(dos::kCriticalUnknownMedia);
    case ERROR_SECTOR_NOT_FOUND: return sys::Status::Critical(dos::kCriticalSectorNotFound);
    case ERROR_OUT_OF_PAPER: return sys::Status::Critical(dos::kCriticalOutOfPaper);
    case ERROR_WRITE_FAULT: return sys::Status::Critical(dos::kCriticalWriteFault);
    case ERROR_READ_FAULT: return sys::Status::Critical(dos::kCriticalReadFault);
    case ERROR_GEN_FAILURE: return sys::Status::Critical(dos::kCriticalGeneralFailure);
    // The Win32 code does not give the direction, so the caller's flag does: a failed CloseFile
    // passes true and gets 10, a failed ReadFile passes false and gets 11.
    case ERROR_IO_DEVICE: return sys::Status::Critical(write ? 10 : 11);
    default: return sys::Status::Error(emu::kAccessDenied);
  }
}

}  // namespace win32
