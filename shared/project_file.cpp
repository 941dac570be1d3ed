#include "shared/project_file.h"

#include "platform/platform.h"
#include "shared/console.h"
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
    case 3: return kPathNotFound;
    case 4: return kTooManyFiles;
    default: break;
  }
  bool violation = false;
  if (DosMajorVersion >= 3) QueryExtendedError(violation);
  return violation ? kPermissionDenied : kPathFileAccessError;
}

// One DOS call of the reader, under the run-time critical-error handler: a device
// failure is fatal, whatever DOS then returned.
bool ReaderCall(plat::Regs& r) {
  RuntimeCriticalNumber = 0;
  plat::Int21(r);
  if (RuntimeCriticalNumber != 0) FatalError(RuntimeCriticalNumber);
  return !r.carry;
}

uint16_t OpenProjectFile(const char* path) {
  static const uint8_t kModes[3] = {2, 1, 0};  // read and write, else write, else read
  plat::Regs r;
  for (uint8_t mode : kModes) {
    r = plat::Regs();
    r.ax = static_cast<uint16_t>(0x3D00 | mode);
    r.ptr = path;
    if (ReaderCall(r)) return r.ax;
    if (r.ax != 5) break;
  }
  if (r.ax == 2) {
    // A missing file is created empty, and then fails the signature test.
    r = plat::Regs();
    r.ax = 0x3C00;
    r.cx = 0;
    r.ptr = path;
    if (ReaderCall(r)) return r.ax;
    if (r.ax == 5) FatalError(kTooManyFiles);  // no room in the directory
  }
  FatalError(FatalNumberFor(r.ax));
}

void Seek(uint16_t handle, uint8_t origin, uint32_t& position) {
  plat::Regs r;
  r.ax = static_cast<uint16_t>(0x4200 | origin);
  r.bx = handle;
  r.cx = 0;
  r.dx = 0;
  if (!ReaderCall(r)) FatalError(FatalNumberFor(r.ax));
  position = (static_cast<uint32_t>(r.dx) << 16) | r.ax;
}

void Close(uint16_t handle) {
  plat::Regs r;
  r.ax = 0x3E00;
  r.bx = handle;
  if (!ReaderCall(r)) FatalError(FatalNumberFor(r.ax));
}

}  // namespace

void ReadProjectFile(const Str& path, int16_t& NotProjectFlag) {
  NotProjectFlag = 0;
  MemberCount = 0;
  int search = 1;

  char dosPath[kMaxDosPath + 1];
  if (path.Len() == 0 || path.Len() > kMaxDosPath) FatalError(kPathFileAccessError);
  for (int i = 0; i < path.Len(); ++i) dosPath[i] = static_cast<char>(path.Data()[i]);
  dosPath[path.Len()] = 0;

  const uint16_t handle = OpenProjectFile(dosPath);
  uint32_t length = 0;
  Seek(handle, 2, length);
  if (length > static_cast<uint32_t>(kMaxProjectFileSize)) {
    NotProjectFlag = 1;
    Close(handle);
    return;
  }
  uint32_t start = 0;
  Seek(handle, 0, start);
  Str buffer = Str::Spaces(static_cast<int>(length));
  plat::Regs r;
  r.ax = 0x3F00;
  r.bx = handle;
  r.cx = static_cast<uint16_t>(length);
  r.ptr = buffer.Data();
  if (!ReaderCall(r)) FatalError(FatalNumberFor(r.ax));
  const int size = r.ax < length ? r.ax : static_cast<int>(length);  // a file that shrank
  Close(handle);

  for (int i = 0; i < 4; ++i) {
    if (size < 4 || buffer.Data()[i] != kSignature[i]) {
      NotProjectFlag = 1;
      return;
    }
  }

  for (;;) {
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
    if (p == size) FatalError(kIllegalFunctionCall);
    const int nameLength = buffer.At(p + 1);
    const int n = p + 3;
    if (MemberCount > ProjectMembers.Upper()) {
      ProjectMembers.Resize(ProjectMembers.Upper() < kProjectSlots ? kProjectSlots
                                                                   : ProjectMembers.Upper() * 2);
    }
    ProjectMembers[MemberCount] = buffer.Mid(n, nameLength);
    search = n;
    if (n + nameLength >= size) return;
  }
}
