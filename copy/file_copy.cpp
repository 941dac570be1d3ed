#include "copy/file_copy.h"

#include "shared/dos_errors.h"
#include "shared/dos_search.h"

namespace {

constexpr uint16_t kAccessDenied = 5;

struct CopyState {
  Str& buffer;
  uint16_t source = 0;
  uint16_t dest = 0;
  uint16_t blockSize = 0;
  uint16_t time = 0;
  uint16_t date = 0;
  int16_t stage = 0;
};

bool CopyPathToBuffer(const Str& path, Str& buffer) {
  if (path.Len() == 0 || path.Len() > kMaxPathLength) return false;
  for (int i = 0; i < path.Len(); ++i) buffer.Data()[i] = path.Data()[i];
  buffer.Data()[path.Len()] = 0;
  return true;
}

const char* PathIn(const Str& buffer) { return reinterpret_cast<const char*>(buffer.Data()); }

// A character device (CON, NUL, AUX, a printer port) opens like a file but is none:
// copying from the console would wait for the keyboard for ever.
bool IsDevice(uint16_t handle, bool& device) {
  plat::Regs r;
  r.ax = 0x4400;
  r.bx = handle;
  if (!CallDos(r)) return false;
  device = !r.carry && (r.dx & 0x80) != 0;
  return true;
}

// The copy up to its clean-up: buffer, source, destination, blocks, date and time. It
// returns at the first failure with ErrorCode set, or at once when a critical error
// diverted a DOS call (the handler set ErrorCode).
void CopySteps(const Str& sourcePath, const Str& destPath, CopyState& s) {
  plat::Regs r;
  if (s.buffer.Len() <= kMaxPathLength) {
    TranslateDosError(kReasonShortString);
    return;
  }
  s.blockSize = static_cast<uint16_t>(s.buffer.Len());
  s.stage = 1;
  if (!CopyPathToBuffer(sourcePath, s.buffer)) {
    TranslateDosError(kReasonBadPath);
    return;
  }
  r.ax = 0x3D00;
  r.ptr = s.buffer.Data();
  if (!CallDos(r)) return;
  if (r.carry) {
    TranslateDosError(r.ax);
    return;
  }
  s.source = r.ax;
  bool device = false;
  if (!IsDevice(s.source, device)) return;
  if (device) {
    TranslateDosError(kAccessDenied);
    return;
  }
  r = plat::Regs();
  r.ax = 0x5700;
  r.bx = s.source;
  if (!CallDos(r)) return;
  s.time = r.cx;
  s.date = r.dx;
  s.stage = 2;
  if (!CopyPathToBuffer(destPath, s.buffer)) {
    TranslateDosError(kReasonBadPath);
    return;
  }
  // Creating the destination truncates it: a destination that is the source
  // itself would lose the source, so it is refused before the create.
  if (plat::SameFile(s.source, PathIn(s.buffer)) != 0) {
    TranslateDosError(kAccessDenied);
    return;
  }
  r = plat::Regs();
  r.ax = 0x3C00;
  r.cx = 0;
  r.ptr = s.buffer.Data();
  if (!CallDos(r)) return;
  if (r.carry) {
    uint16_t code = r.ax;
    if (!RefineDeniedCreate(code, PathIn(s.buffer))) return;
    TranslateDosError(code);
    return;
  }
  s.dest = r.ax;
  if (!IsDevice(s.dest, device)) return;
  if (device) {
    TranslateDosError(kAccessDenied);
    return;
  }
  for (;;) {
    r = plat::Regs();
    r.ax = 0x3F00;
    r.bx = s.source;
    r.cx = s.blockSize;
    r.ptr = s.buffer.Data();
    if (!CallDos(r)) return;
    if (r.carry) {
      TranslateDosError(r.ax);
      return;
    }
    const uint16_t got = r.ax;
    if (got == 0) break;
    r = plat::Regs();
    r.ax = 0x4000;
    r.bx = s.dest;
    r.cx = got;
    r.ptr = s.buffer.Data();
    if (!CallDos(r)) return;
    if (r.carry || r.ax < got) {
      s.stage = 3;
      TranslateDosError(kReasonShortWrite);
      return;
    }
  }
  r = plat::Regs();
  r.ax = 0x5701;
  r.bx = s.dest;
  r.cx = s.time;
  r.dx = s.date;
  (void)CallDos(r);  // the outcome is not checked; a critical error has set ErrorCode
}

// The clean-up, which is also the error exit. Each handle is marked closed before
// its close and the stage lowered before the deletion, so a critical error inside
// the clean-up can start it again without doing anything twice.
bool CleanUp(const Str& destPath, CopyState& s) {
  if (s.source == 0) return true;
  plat::Regs r;
  if (s.dest != 0) {
    r.ax = 0x3E00;
    r.bx = s.dest;
    s.dest = 0;
    if (!CallDos(r)) return false;
  }
  if (s.stage == 3) {
    s.stage = 2;
    if (CopyPathToBuffer(destPath, s.buffer)) {
      r = plat::Regs();
      r.ax = 0x4100;
      r.ptr = s.buffer.Data();
      if (!CallDos(r)) return false;
    }
  }
  r = plat::Regs();
  r.ax = 0x3E00;
  r.bx = s.source;
  s.source = 0;
  if (!CallDos(r)) return false;
  return true;
}

}  // namespace

void CopyOneFile(const Str& SourcePath, const Str& DestPath, Str& CopyBuffer,
                 int16_t& CopyStage) {
  BeginService();
  CopyState state{CopyBuffer};
  CopySteps(SourcePath, DestPath, state);
  while (!CleanUp(DestPath, state)) {
  }
  CopyStage = state.stage;
  EndService();
}
