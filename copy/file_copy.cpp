#include "copy/file_copy.h"

#include "abi/dos_abi.h"
#include "copy/copy_record.h"
#include "shared/dos_calls.h"
#include "shared/dos_errors.h"
#include "shared/dos_search.h"

namespace {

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
  uint16_t information = 0;
  const DosAnswer answer = DosDeviceInformation(handle, information, CallDos);
  if (!answer.reached) return false;
  device = !answer.failed && (information & dos::kDevCharacter) != 0;
  return true;
}

// Reads until count bytes are in or the file ends: a file may answer a read with fewer
// bytes than asked before its end, and two reads of one file must be compared whole. False
// when the read failed (ErrorCode set) or a critical error diverted it.
bool ReadFull(uint16_t handle, uint8_t* at, uint16_t count, uint16_t& got) {
  got = 0;
  while (got < count) {
    const DosAnswer read = DosRead(handle, at + got, static_cast<uint16_t>(count - got), CallDos);
    if (!read.reached) return false;
    if (read.failed) {
      TranslateDosError(read.ax);
      return false;
    }
    if (read.ax == 0) break;
    got = static_cast<uint16_t>(got + read.ax);
  }
  return true;
}

// A seek whose failure fails the copy.
bool SeekTo(uint16_t handle, uint8_t origin, uint32_t& position) {
  const DosAnswer moved = DosSeek(handle, origin, 0, position, CallDos);
  if (!moved.reached) return false;
  if (moved.failed) {
    TranslateDosError(moved.ax);
    return false;
  }
  return true;
}

bool SizeOf(uint16_t handle, uint32_t& size) {
  uint32_t start = 0;
  return SeekTo(handle, dos::kSeekEnd, size) && SeekTo(handle, dos::kSeekStart, start);
}

// Whether two blocks hold the same bytes, compared a machine word at a time (32 bits in
// real mode, 64 on a 64-bit system), wherever the blocks lie: an unchanged copy is mostly
// this loop.
bool SameBytes(const uint8_t* a, const uint8_t* b, uint16_t count) {
  using Word = uintptr_t __attribute__((may_alias, aligned(1)));
  uint16_t i = 0;
  for (; count - i >= static_cast<int>(sizeof(Word)); i = static_cast<uint16_t>(i + sizeof(Word))) {
    if (*reinterpret_cast<const Word*>(a + i) != *reinterpret_cast<const Word*>(b + i)) return false;
  }
  for (; i < count; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

enum class Existing { Absent, Differs, Identical, Stop };

// Before the create truncates an existing destination, the copy proves that it is not the
// source: a name or an identity can be fooled (one directory under two drive letters has
// two canonical names, a bind mount hides one file under another's name), the bytes cannot.
// The destination is opened without truncating it and compared with the source in the two
// halves of the buffer; only a size or a block that differs proves two files. Identical
// bytes need no write: the destination only gets the source's date and time, and a source
// reached by another route is left whole. A failed read or seek proves nothing, so it fails
// the copy before anything is written. Stop: ErrorCode is set (or a critical error struck).
Existing CompareWithExisting(const Str& destPath, CopyState& s, uint32_t& sourceSize) {
  const DosAnswer opened = DosOpen(PathIn(s.buffer), dos::kOpenReadWrite, CallDos);
  if (!opened.reached) return Existing::Stop;
  if (opened.failed && opened.ax == dos::kAccessDenied) {
    // What may not be opened for writing is not created over either (some systems, DOSBox
    // run by root among them, would let the create truncate a read-only file).
    uint16_t code = opened.ax;
    if (!RefineDeniedCreate(code, PathIn(s.buffer))) return Existing::Stop;
    TranslateDosError(code);
    return Existing::Stop;
  }
  if (opened.failed) {
    // Only "not found" says that nothing is there: any other refusal (no free handle, a
    // sharing violation, ...) leaves a file under the name unproved, which the create
    // would truncate, and fails the copy with its error.
    if (opened.ax == dos::kFileNotFound || opened.ax == dos::kPathNotFound) return Existing::Absent;
    TranslateDosError(opened.ax);
    return Existing::Stop;
  }
  s.dest = opened.ax;
  bool device = false;
  if (!IsDevice(s.dest, device)) return Existing::Stop;
  bool identical = false;
  if (!device) {
    uint32_t destSize = 0;
    if (!SizeOf(s.source, sourceSize) || !SizeOf(s.dest, destSize)) return Existing::Stop;
    identical = sourceSize == destSize;
    const uint16_t half = static_cast<uint16_t>(s.blockSize / 2);
    uint8_t* const first = s.buffer.Data();
    uint8_t* const second = first + half;
    while (identical) {
      uint16_t got = 0, destGot = 0;
      if (!ReadFull(s.source, first, half, got) || !ReadFull(s.dest, second, half, destGot)) {
        return Existing::Stop;
      }
      identical = got == destGot && SameBytes(first, second, got);
      if (got < half) break;
    }
    // The copy reads the source from its start again; from anywhere else it would be short.
    uint32_t start = 0;
    if (!identical && !SeekTo(s.source, dos::kSeekStart, start)) return Existing::Stop;
  }
  if (identical) return Existing::Identical;
  const uint16_t dest = s.dest;
  s.dest = 0;
  if (!DosClose(dest, CallDos).reached) return Existing::Stop;
  (void)CopyPathToBuffer(destPath, s.buffer);  // it fitted a moment ago
  return Existing::Differs;
}

// After the create replaced a file that was under the name: a source that had bytes and has
// none now was the destination after all (another program wrote to it between the
// comparison and the create). Its bytes are gone; the run must not call that a copy.
bool SourceSurvivedTheCreate(CopyState& s, uint32_t sourceSize) {
  uint32_t now = 0;
  if (!SizeOf(s.source, now)) return false;
  if (sourceSize != 0 && now == 0) {
    TranslateDosError(dos::kAccessDenied);
    return false;
  }
  return true;
}

// The copy up to its clean-up: buffer, source, destination, blocks, date and time. It
// returns at the first failure with ErrorCode set, or at once when a critical error
// diverted a DOS call (the handler set ErrorCode).
void CopySteps(const Str& sourcePath, const Str& destPath, CopyState& s) {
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
  const DosAnswer opened = DosOpen(PathIn(s.buffer), dos::kOpenRead, CallDos);
  if (!opened.reached) return;
  if (opened.failed) {
    TranslateDosError(opened.ax);
    return;
  }
  s.source = opened.ax;
  bool device = false;
  if (!IsDevice(s.source, device)) return;
  if (device) {
    TranslateDosError(dos::kAccessDenied);
    return;
  }
  if (!DosGetFileTime(s.source, s.time, s.date, CallDos).reached) return;
  s.stage = 2;
  if (!CopyPathToBuffer(destPath, s.buffer)) {
    TranslateDosError(kReasonBadPath);
    return;
  }
  // Creating the destination truncates it: a destination that is the source
  // itself would lose the source, so it is refused before the create.
  if (OneFile(s.source, sourcePath, destPath)) {
    TranslateDosError(dos::kAccessDenied);
    return;
  }
  uint32_t sourceSize = 0;
  const Existing existing = CompareWithExisting(destPath, s, sourceSize);
  if (existing == Existing::Stop) return;
  if (existing == Existing::Identical) {
    // The outcome is not checked, as after a copy; a critical error has set ErrorCode.
    (void)DosSetFileTime(s.dest, s.time, s.date, CallDos);
    return;
  }
  const DosAnswer created = DosCreate(PathIn(s.buffer), dos::kAttrNormal, CallDos);
  if (!created.reached) return;
  if (created.failed) {
    uint16_t code = created.ax;
    if (!RefineDeniedCreate(code, PathIn(s.buffer))) return;
    TranslateDosError(code);
    return;
  }
  s.dest = created.ax;
  if (!IsDevice(s.dest, device)) return;
  if (device) {
    TranslateDosError(dos::kAccessDenied);
    return;
  }
  if (existing != Existing::Absent && !SourceSurvivedTheCreate(s, sourceSize)) return;
  for (;;) {
    const DosAnswer read = DosRead(s.source, s.buffer.Data(), s.blockSize, CallDos);
    if (!read.reached) return;
    if (read.failed) {
      TranslateDosError(read.ax);
      return;
    }
    const uint16_t got = read.ax;
    if (got == 0) break;
    const DosAnswer written = DosWrite(s.dest, s.buffer.Data(), got, CallDos);
    if (!written.reached) return;
    if (written.failed || written.ax < got) {
      s.stage = 3;
      TranslateDosError(kReasonShortWrite);
      return;
    }
  }
  // The outcome is not checked; a critical error has set ErrorCode.
  (void)DosSetFileTime(s.dest, s.time, s.date, CallDos);
}

// The clean-up, which is also the error exit. Each handle is marked closed before
// its close and the stage lowered before the deletion, so a critical error inside
// the clean-up can start it again without doing anything twice.
bool CleanUp(const Str& destPath, CopyState& s) {
  if (s.source == 0) return true;
  if (s.dest != 0) {
    const uint16_t dest = s.dest;
    s.dest = 0;
    if (!DosClose(dest, CallDos).reached) return false;
  }
  if (s.stage == 3) {
    s.stage = 2;
    if (CopyPathToBuffer(destPath, s.buffer) && !DosDelete(PathIn(s.buffer), CallDos).reached) {
      return false;
    }
  }
  const uint16_t source = s.source;
  s.source = 0;
  return DosClose(source, CallDos).reached;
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
