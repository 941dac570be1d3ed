/*
 * Loads a whole project file into memory, checks its first four bytes and then walks from marker
 * to marker, storing one name for each. The DOS calls that open, seek, read and close go through
 * ReaderCall, so a device failure ends the tool before their results are used. The names and their
 * count are globals that each read starts again from slot 1.
 */
#include "shared/project_file.h"

#include "abi/dos_abi.h"
#include "platform/platform.h"
#include "shared/console.h"
#include "shared/dos_calls.h"
#include "shared/dos_errors.h"

StrList ProjectMembers;
int16_t MemberCount = 0;

namespace {

constexpr uint8_t kMarker = 0x12;
constexpr uint8_t kSignature[4] = {0xBE, 0xBA, 0x02, 0x00};
constexpr int kMaxDosPath = 128;

// The fatal number for a DOS error code of the reader's open, read or close.
int16_t FatalNumberFor(uint16_t dosCode) {
  switch (dosCode) {
    case dos::kPathNotFound: return kFatalPathNotFound;
    case dos::kTooManyOpenFiles: return kFatalTooManyFiles;
    case dos::kInsufficientMemory: return kFatalOutOfMemory;  // the system had none for the call
    default: break;
  }
  // Function 59h describes the latest failed call, so no other DOS call may come between the
  // failure and this query.
  bool violation = false;
  if (DosMajorVersion >= 3) QueryExtendedError(violation);
  return violation ? kFatalPermissionDenied : kFatalPathFileAccessError;
}

// The reader's gate: its DOS calls run under the run-time critical-error handler, and a
// device failure is fatal, whatever DOS then returned.
bool ReaderCall(plat::Regs& r) {
  // Cleared before the call so that an earlier failure is not taken for this one. The handler
  // answers ignore, after which DOS may report success, so the number decides and not the carry
  // flag.
  RuntimeCriticalNumber = 0;
  plat::Int21(r);
  if (RuntimeCriticalNumber != 0) FatalError(RuntimeCriticalNumber);
  return true;
}

uint16_t OpenProjectFile(const char* path) {
  static const uint8_t kModes[3] = {dos::kOpenReadWrite, dos::kOpenWrite, dos::kOpenRead};
  DosAnswer opened;
  // Only access denied leads to the next mode: a read-only file is refused twice and then opens
  // for reading.
  for (uint8_t mode : kModes) {
    opened = DosOpen(path, mode, ReaderCall);
    if (!opened.failed) return opened.ax;
    if (opened.ax != dos::kAccessDenied) break;
  }
  if (opened.ax == dos::kFileNotFound) {
    // A missing file is created empty, and then fails the signature test.
    const DosAnswer created = DosCreate(path, dos::kAttrNormal, ReaderCall);
    if (!created.failed) return created.ax;
    if (created.ax == dos::kAccessDenied) FatalError(kFatalTooManyFiles);  // no room in the directory
    // The report below then names the failure of the create, not the missing file.
    opened = created;
  }
  FatalError(FatalNumberFor(opened.ax));
}

uint32_t Seek(uint16_t handle, uint8_t origin) {
  uint32_t position = 0;
  const DosAnswer moved = DosSeek(handle, origin, 0, position, ReaderCall);
  if (moved.failed) FatalError(FatalNumberFor(moved.ax));
  return position;
}

void Close(uint16_t handle) {
  const DosAnswer closed = DosClose(handle, ReaderCall);
  if (closed.failed) FatalError(FatalNumberFor(closed.ax));
}

}  // namespace

void ReadProjectFile(const Str& path, int16_t& NotProjectFlag) {
  NotProjectFlag = 0;
  MemberCount = 0;
  int search = 1;

  char dosPath[kMaxDosPath + 1];
  if (path.Len() == 0 || path.Len() > kMaxDosPath) FatalError(kFatalPathFileAccessError);
  for (int i = 0; i < path.Len(); ++i) dosPath[i] = static_cast<char>(path.Data()[i]);
  dosPath[path.Len()] = 0;

  const uint16_t handle = OpenProjectFile(dosPath);
  const uint32_t length = Seek(handle, dos::kSeekEnd);
  // Exactly 30000 bytes still pass. The limit also keeps the length within the 16-bit count that
  // DosRead takes.
  if (length > static_cast<uint32_t>(kMaxProjectFileSize)) {
    NotProjectFlag = 1;
    Close(handle);
    return;
  }
  (void)Seek(handle, dos::kSeekStart);
  Str buffer = Str::Spaces(static_cast<int>(length));
  const DosAnswer read = DosRead(handle, buffer.Data(), static_cast<uint16_t>(length), ReaderCall);
  if (read.failed) FatalError(FatalNumberFor(read.ax));
  const int size = read.ax < length ? read.ax : static_cast<int>(length);  // a file that shrank
  // Closed before the contents are judged, so the returns below leave no handle open.
  Close(handle);

  for (int i = 0; i < 4; ++i) {
    if (size < 4 || buffer.Data()[i] != kSignature[i]) {
      NotProjectFlag = 1;
      return;
    }
  }

  for (;;) {
    // Each pass moves search on by at least 3, so 30000 bytes give at most 10000 members and the
    // count cannot overflow.
    ++MemberCount;
    int p = 0;
    for (int i = search; i <= size; ++i) {
      if (buffer.At(i) == kMarker) {
        p = i;
        break;
      }
    }
    if (p == 0) {
      PrintLine("Invalid Velmora .Mak File");
      EndRun();
    }
    if (p == size) FatalError(kFatalIllegalFunctionCall);
    const int nameLength = buffer.At(p + 1);
    // Positions count from 1. A marker at 5 has its length byte at 6 and its name from 8; the byte
    // at 7 is passed over.
    const int n = p + 3;
    if (MemberCount > ProjectMembers.Upper()) {
      // The 51st name takes a list of 50 slots to 100.
      ProjectMembers.Resize(ProjectMembers.Upper() < kProjectSlots ? kProjectSlots
                                                                   : ProjectMembers.Upper() * 2);
    }
    ProjectMembers[MemberCount] = buffer.Mid(n, nameLength);
    search = n;
    if (n + nameLength >= size) return;
  }
}
