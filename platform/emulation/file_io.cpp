// The file functions of int 21h on an open handle (3Fh, 40h, 42h, 4400h, 57h), with
// MS-DOS's answers: devices, access modes, the read-ahead.
#include "platform/emulation/files.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/emulation/critical.h"
#include "platform/emulation/dos_time.h"
#include "platform/emulation/handles.h"
#include "platform/emulation/output.h"
#include "platform/emulation/state.h"
#include "platform/emulation/system.h"
#include "platform/emulation/test_hooks.h"

namespace emu {
namespace {

// The handle of a call on a file (BX) with a subfunction (AL) up to lastSub; nullptr when
// the call has been answered already: no such handle, no such subfunction, or a device,
// where DOS answers with zeros.
Handle* FileFor(plat::Regs& r, uint8_t lastSub) {
  Handle* h = GetHandle(r.bx);
  if (h == nullptr) {
    Fail(r, kInvalidHandle);
    return nullptr;
  }
  if ((r.ax & 0xFF) > lastSub) {
    Fail(r, kInvalidFunction);
    return nullptr;
  }
  if (h->native == sys::kNoNative || h->device != Device::None) {
    r.cx = r.dx = 0;
    Succeed(r, 0);
    return nullptr;
  }
  return h;
}

// Files larger than a megabyte are guarded: for a smaller one the guard and the clone cost
// more than writing its bytes (measured on xfs).
constexpr uint64_t kGuardedFrom = 1 << 20;

// Whether the bytes of a write to a staged file are, at the same offset, the bytes the last
// read took from the one file open for reading, which the system guards: whole, from what
// was read ahead of it, compared. The system may then copy them from there.
bool RangeOf(const Handle& dest, const uint8_t* bytes, size_t count, sys::Range& range) {
  const Handle* source = nullptr;
  for (int i = kFirstFileHandle; i < kMaxHandles; ++i) {
    const Handle* h = GetHandle(static_cast<uint16_t>(i));
    if (h == nullptr || h->access != dos::kOpenRead) continue;
    if (source != nullptr) return false;
    source = h;
  }
  if (source == nullptr || !source->guarded || source->aheadAt < count) return false;
  const uint64_t at = source->readTo - source->aheadLength + (source->aheadAt - count);
  if (at != dest.readTo || std::memcmp(bytes, source->ahead.get() + (source->aheadAt - count), count) != 0) {
    return false;
  }
  range.source = source->native;
  range.at = at;
  return true;
}

// What a staged file's writes hold back goes out before any other call on it (stop: and
// nothing is held after it).
sys::Status Settled(uint16_t number, const Handle& h, bool stop) {
  return h.placing.active ? sys::SettleStaged(number, stop) : sys::Status();
}

}  // namespace

void Read(plat::Regs& r) {
  Handle* h = GetHandle(r.bx);
  if (h == nullptr) return Fail(r, kInvalidHandle);
  if (h->access == dos::kOpenWrite || h->special) return Fail(r, kAccessDenied);
  if (h->device == Device::Nul) return Succeed(r, 0);
  const bool console = h->device == Device::Con || r.bx == 0;
  if (console) FlushOutput();  // the prompt shows before the read waits
  auto* out = static_cast<uint8_t*>(const_cast<void*>(r.ptr));
  const sys::Native native = h->device == Device::Con ? sys::StandardStream(0) : h->native;
  size_t done = 0;
  if (h->device == Device::None && r.bx >= kFirstFileHandle) {
    while (done < r.cx) {
      if (h->Buffered() == 0) {
        if (h->atEnd) break;
        if (h->ahead == nullptr) {  // not cleared: read into
          h->ahead.reset(static_cast<uint8_t*>(::operator new[](kReadAhead, kAheadAlignment)));
        }
        h->aheadAt = 0;
        size_t got = 0;
        if (!h->guardAsked) {
          // Before anything is read: what is read from then on is what the guard covers.
          h->guardAsked = true;
          h->guarded = h->access == dos::kOpenRead && h->info.kind == sys::FileInfo::Kind::File &&
                       h->info.size > kGuardedFrom && sys::GuardSource(native);
        }
        sys::Status status = Settled(r.bx, *h, true);
        if (status.Ok()) status = sys::ReadFile(native, h->ahead.get(), kReadAhead, got);
        h->aheadLength = status.Ok() ? got : 0;
        if (!Check(r, status, false)) return;
        h->readTo += got;
        // A short read is no end by itself (FUSE with direct I/O, a network file system, a
        // file being written answer with what they have); one that reaches the size the
        // open found is, and saves the read that would give nothing.
        h->atEnd = h->info.kind == sys::FileInfo::Kind::File && got < kReadAhead && h->info.size > 0 &&
                   h->readTo >= h->info.size;
        if (got == 0) {
          h->atEnd = true;
          break;
        }
      }
      const size_t take = std::min(h->Buffered(), r.cx - done);
      std::memcpy(out + done, h->ahead.get() + h->aheadAt, take);
      h->aheadAt += take;
      done += take;
    }
    return Succeed(r, static_cast<uint16_t>(done));
  }
  while (done < r.cx) {
    size_t got = 0;
    if (!Check(r, sys::ReadFile(native, out + done, r.cx - done, got), false)) return;
    if (got == 0) break;
    done += got;
  }
  Succeed(r, static_cast<uint16_t>(done));
}

void Write(plat::Regs& r) {
  Handle* h = GetHandle(r.bx);
  if (h == nullptr) return Fail(r, kInvalidHandle);
  if (h->access == dos::kOpenRead || h->special) return Fail(r, kAccessDenied);
  const auto* in = static_cast<const uint8_t*>(r.ptr);
  if (r.bx == 1 || h->device == Device::Con) {
    WriteOutput(in, r.cx);
    return Succeed(r, r.cx);
  }
  if (h->device == Device::Nul || h->native == sys::kNoNative) return Succeed(r, r.cx);
  if (h->writeProtected) return RaiseCritical(r, dos::kCriticalWriteProtected, 0, true, r.cx);
  if (h->Buffered() > 0) {
    // A file open for reading and writing: what was read ahead lies past the position DOS
    // knows, where the write belongs.
    int64_t at = 0;
    if (!Check(r, Settled(r.bx, *h, true), true)) return;
    if (!Check(r, sys::SeekFile(h->native, -static_cast<int64_t>(h->Buffered()), dos::kSeekCurrent, at), true)) return;
    h->readTo = static_cast<uint64_t>(at);
  }
  h->aheadLength = 0;
  h->aheadAt = 0;
  h->atEnd = false;
  if (r.cx == 0) {
    // A write of no bytes sets the file's end at the current position.
    if (Check(r, Settled(r.bx, *h, true), true) && Check(r, sys::TruncateFile(h->native), true)) Succeed(r, 0);
    return;
  }
  const size_t wanted = g_testHooks != nullptr ? g_testHooks->WriteLength(r.cx) : r.cx;
  size_t done = 0;
  sys::Range range;
  const bool ranged = h->placing.active && RangeOf(*h, in, wanted, range);
  const sys::Status written = h->placing.active ? sys::WriteStaged(r.bx, in, wanted, done, ranged ? &range : nullptr)
                                                : sys::WriteFile(h->native, in, wanted, done);
  if (!Check(r, written, true)) return;
  h->readTo += done;
  Succeed(r, static_cast<uint16_t>(done));
}

void Seek(plat::Regs& r) {
  Handle* h = FileFor(r, 2);
  if (h == nullptr) return;
  const auto origin = static_cast<uint8_t>(r.ax & 0xFF);
  const auto offset = static_cast<int32_t>((static_cast<uint32_t>(r.cx) << 16) | r.dx);
  int64_t at = 0;
  if (!Check(r, Settled(r.bx, *h, true), false)) return;
  if (h->Buffered() > 0 && origin == dos::kSeekCurrent) {
    // The position DOS knows is behind what was read ahead.
    if (!Check(r, sys::SeekFile(h->native, -static_cast<int64_t>(h->Buffered()), dos::kSeekCurrent, at), false)) {
      return;
    }
  }
  h->aheadLength = 0;
  h->aheadAt = 0;
  h->atEnd = false;
  if (!Check(r, sys::SeekFile(h->native, offset, origin, at), false)) return;
  h->readTo = static_cast<uint64_t>(at);
  // DOS's answer has 32 bits: a position past them is given as the largest, never modulo
  // 2^32, where a file of 4 GiB and 12 bytes would pass for one of 12.
  const uint32_t answer = static_cast<uint64_t>(at) > 0xFFFFFFFF ? 0xFFFFFFFF : static_cast<uint32_t>(at);
  r.dx = static_cast<uint16_t>(answer >> 16);
  Succeed(r, static_cast<uint16_t>(answer));
}

void DeviceInformation(plat::Regs& r) {
  if ((r.ax & 0xFF) != 0) return Fail(r, kInvalidFunction);
  Handle* h = GetHandle(r.bx);
  if (h == nullptr) return Fail(r, kInvalidHandle);
  if (h->device == Device::Con) {
    r.dx = dos::kConsoleInformation;
  } else if (h->device == Device::Nul || h->native == sys::kNoNative) {
    r.dx = dos::kNulInformation;
  } else {
    r.dx = sys::DeviceInformation(h->native, h->hasInfo ? &h->info : nullptr);
  }
  Succeed(r, r.dx);
}

void FileTime(plat::Regs& r) {
  Handle* h = FileFor(r, 1);
  if (h == nullptr) return;
  const auto sub = static_cast<uint8_t>(r.ax & 0xFF);
  if (sub == 0) {
    sys::ExactTime modified = h->info.modified;
    if (!h->hasInfo && (!Check(r, Settled(r.bx, *h, false), false) || !Check(r, sys::FileTimeOf(h->native, modified), false))) {
      return;
    }
    PackFileTime(modified, r.cx, r.dx);
    try {
      g_dos.exactTimes[(static_cast<uint32_t>(r.dx) << 16) | r.cx] = {modified, h->info.accessed, h->hasInfo};
    } catch (const std::bad_alloc&) {
      // The copy then gets the time to the two seconds DOS keeps.
    }
    return Succeed(r, 0);
  }
  const auto known = g_dos.exactTimes.find((static_cast<uint32_t>(r.dx) << 16) | r.cx);
  const bool exact = known != g_dos.exactTimes.end();
  const sys::ExactTime when = exact ? known->second.modified : sys::FromLocalTime(UnpackDosTime(r.cx, r.dx));
  const sys::ExactTime* accessed = exact && known->second.accessedKnown ? &known->second.accessed : nullptr;
  // After the last write-out: it would change the file's time.
  if (!Check(r, Settled(r.bx, *h, false), true) || !Check(r, sys::SetFileTime(h->native, when, accessed), true)) {
    return;
  }
  Succeed(r, 0);
}

}  // namespace emu
