// The file functions of int 21h (3Ch to 44h, 57h) with MS-DOS's answers: device names,
// access modes, read-only files, directories; the system does the file work itself.
#include "platform/emulation/files.h"

#include <cstring>
#include <map>
#include <new>
#include <set>
#include <utility>

#include "platform/emulation/critical.h"
#include "platform/emulation/dos_names.h"
#include "platform/emulation/handles.h"
#include "platform/emulation/listing.h"
#include "platform/emulation/output.h"
#include "platform/emulation/path_walk.h"
#include "platform/emulation/state.h"
#include "platform/emulation/system.h"
#include "platform/emulation/test_hooks.h"

namespace emu {
namespace {

using Kind = sys::FileInfo::Kind;

Identity IdentityOf(const sys::FileInfo& info) { return {info.volume, info.index}; }

Identity Shown(const Identity& id) {
  const auto known = g_dos.knownAs.find(id);
  return known != g_dos.knownAs.end() ? known->second : id;
}

void Show(sys::FileInfo& info) {
  const Identity shown = Shown(IdentityOf(info));
  info.volume = shown.first;
  info.index = shown.second;
}

// A file a create has just made: is its identity one that a file of ours had before?
void NoteNewIdentity(const sys::FileInfo& info) noexcept try {
  const Identity id = IdentityOf(info);
  if (g_dos.replaced.erase(id) != 0 || g_dos.knownAs.count(id) != 0) {
    g_dos.knownAs[id] = {info.volume, g_dos.freshIndex--};
  }
} catch (const std::bad_alloc&) {
}

void NoteReplaced(const Placing& p) noexcept try {
  const Identity id{p.newVolume, p.newIndex};
  const Identity old{p.oldVolume, p.oldIndex};
  if (id == old) return;  // written in place
  g_dos.knownAs[id] = Shown(old);
  g_dos.replaced.insert(old);
} catch (const std::bad_alloc&) {
}

// The kept listing after a created file took its name (or failed to).
// before: the directory's version just before the file was put in place (nullptr: unknown).
void NotePlaced(const Placing& p, bool placed, const sys::DirectoryVersion* before) {
  if (placed && p.replaces) NoteReplaced(p);
  if (!placed || p.dos.empty()) return ForgetListing(p.dir);
  if (p.replaces) {
    NoteRenewed(p.dir, before);  // the same name, now the new file's
  } else {
    NoteCreated(p.dir, before, p.dos, p.name);
  }
}

// Puts a created file under its name (place: the system call that does it) and writes
// the outcome into the kept listing, checked against the directory's version just before.
template <typename Place>
sys::Status PlaceNoted(const Placing& p, Place place) {
  sys::DirectoryVersion before;
  // A watched listing takes the change as the system reports it: no version needed.
  const bool known = WatchedListing(p.dir) == nullptr && sys::VersionOf(p.dir, before);
  bool placed = false;
  const sys::Status status = place(placed);
  NotePlaced(p, placed, known ? &before : nullptr);
  return status;
}

// The identity of the file a path names, from the system: a handle's is its open's, a
// path's a look at the file itself, never what a directory listing says.
bool LookUpIdentity(const char* path, sys::FileInfo& info) {
  sys::Target t;
  uint16_t error = 0;
  return emu::Resolve(path, sys::Call::OpenToRead, t, error) && t.exists && sys::Identify(t, info);
}

bool Resolve(plat::Regs& r, sys::Call call, sys::Target& t) {
  uint16_t error = 0;
  if (emu::Resolve(static_cast<const char*>(r.ptr), call, t, error)) return true;
  Fail(r, error);
  return false;
}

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

void OpenDevice(plat::Regs& r, const FcbName& name, int access) {
  const int n = FreeHandle();
  if (n < 0) return Fail(r, kTooManyOpenFiles);
  Handle& h = HandleAt(n);
  h = Handle();
  h.open = true;
  h.access = access;
  h.device = std::string(name.data(), 3) == "CON" ? Device::Con : Device::Nul;
  Succeed(r, static_cast<uint16_t>(n));
}

}  // namespace

void Open(plat::Regs& r) {
  const int access = r.ax & dos::kAccessMask;
  if (access > dos::kOpenReadWrite) return Fail(r, kInvalidAccess);
  sys::Target t;
  if (!Resolve(r, access == dos::kOpenRead ? sys::Call::OpenToRead : sys::Call::Open, t)) return;
  if (!t.hasLast) return Fail(r, kPathNotFound);
  if (IsDeviceName(t.last.fcb)) return OpenDevice(r, t.last.fcb, access);
  if (!t.exists) return Fail(r, kFileNotFound);
  // A socket cannot be opened as a file at all; it is refused like a directory. What the
  // directory says of the entry decides before the open, what the open finds after it.
  if (t.info.kind == Kind::Directory || t.info.kind == Kind::Socket) return Fail(r, kAccessDenied);
  if (access != dos::kOpenRead && t.info.readOnly) return Fail(r, kAccessDenied);
  const int n = FreeHandle();
  if (n < 0) return Fail(r, kTooManyOpenFiles);
  FlushOutput();  // a redirected log shows each step before it begins
  Handle opened;
  if (!Check(r, sys::OpenFile(t, access, opened.native, opened.writeProtected, opened.info), false)) {
    return;
  }
  if (opened.info.kind == Kind::Directory || opened.info.kind == Kind::Socket ||
      (access != dos::kOpenRead && opened.info.readOnly)) {
    (void)sys::CloseFile(-1, opened.native);
    return Fail(r, kAccessDenied);
  }
  Show(opened.info);
  opened.open = true;
  opened.access = access;
  opened.hasInfo = true;
  opened.special = opened.info.kind == Kind::Fifo;
  HandleAt(n) = std::move(opened);
  Succeed(r, static_cast<uint16_t>(n));
}

void Create(plat::Regs& r) {
  const uint16_t attributes = r.cx;
  if ((attributes & (dos::kAttrDirectory | dos::kAttrVolume)) != 0) return Fail(r, kAccessDenied);
  sys::Target t;
  if (!Resolve(r, sys::Call::Create, t)) return;
  if (!t.hasLast) return Fail(r, kPathNotFound);
  if (IsDeviceName(t.last.fcb)) return OpenDevice(r, t.last.fcb, dos::kOpenReadWrite);
  // Anything but a plain file (a directory, a FIFO, a device node) is not replaced.
  if (t.exists && (t.info.kind != Kind::File || t.info.readOnly)) return Fail(r, kAccessDenied);
  const int n = FreeHandle();
  if (n < 0) return Fail(r, kTooManyOpenFiles);
  Handle created;
  if (!Check(r, sys::CreateFile(t, attributes, n, created.native, created.info),
             true)) {
    return;
  }
  // The identity of the file under the name, which the new one takes over when it replaces it.
  sys::FileInfo old;
  const bool replaces = t.exists && sys::Identify(t, old);
  if (!replaces || IdentityOf(created.info) != IdentityOf(old)) NoteNewIdentity(created.info);
  // A name DOS could not show in a search is no entry of the kept listing either. The
  // listing takes the name when the file does, at its close.
  const std::string dos = DosNameOf(t.last.fcb);
  const bool listed = !DosNameOfEntry(dos).empty();
  Placing& p = created.placing;
  p.active = true;
  p.dir = t.dir;
  if (listed) p.dos = dos;
  p.name = t.name;
  p.path = t.path;
  p.replaces = t.exists;
  // Without the earlier identity there is none to take over.
  p.oldVolume = replaces ? old.volume : created.info.volume;
  p.oldIndex = replaces ? old.index : created.info.index;
  p.newVolume = created.info.volume;
  p.newIndex = created.info.index;
  Show(created.info);
  created.open = true;
  created.access = dos::kOpenReadWrite;
  created.hasInfo = true;
  HandleAt(n) = std::move(created);
  Succeed(r, static_cast<uint16_t>(n));
}

void Close(plat::Regs& r) {
  if (GetHandle(r.bx) == nullptr) return Fail(r, kInvalidHandle);
  // The handle is free whatever the close says; a file whose held writes could not be
  // written out fails its close.
  if (Check(r, Release(r.bx), true)) Succeed(r, 0);
}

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
        if (h->ahead == nullptr) h->ahead.reset(new uint8_t[kReadAhead]);  // not cleared: read into
        h->aheadAt = 0;
        size_t got = 0;
        const sys::Status status = sys::ReadFile(native, h->ahead.get(), kReadAhead, got);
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
    if (!Check(r, sys::SeekFile(h->native, -static_cast<int64_t>(h->Buffered()), dos::kSeekCurrent, at), true)) return;
    h->readTo = static_cast<uint64_t>(at);
  }
  h->aheadLength = 0;
  h->aheadAt = 0;
  h->atEnd = false;
  if (r.cx == 0) {
    // A write of no bytes sets the file's end at the current position.
    if (Check(r, sys::TruncateFile(h->native), true)) Succeed(r, 0);
    return;
  }
  const size_t wanted = g_testHooks != nullptr ? g_testHooks->WriteLength(r.cx) : r.cx;
  size_t done = 0;
  if (!Check(r, sys::WriteFile(h->native, in, wanted, done), true)) return;
  h->readTo += done;
  Succeed(r, static_cast<uint16_t>(done));
}

void Delete(plat::Regs& r) {
  sys::Target t;
  if (!Resolve(r, sys::Call::Delete, t)) return SettleAside();
  if (g_dos.aside.active && t.hasLast && t.path == g_dos.aside.placing.path) {
    // The delete of a name whose new file was set aside after a failed write: both the
    // new file and the old one under the name go, as a partial copy would have.
    const Placing p = std::move(g_dos.aside.placing);
    g_dos.aside = Aside();
    sys::DropAside();
    sys::Status status;
    if (t.exists && t.info.kind == Kind::File) {
      status = sys::DeleteFile(t);
      if (status.error == kPathNotFound || status.error == kFileNotFound) status = sys::Status();
    }
    if (p.dos.empty()) {
      ForgetListing(p.dir);
    } else {
      NoteDeleted(p.dir, t.dirKnown ? &t.dirVersion : nullptr, p.dos, p.name);
    }
    if (Check(r, status, true)) Succeed(r, 0);
    return;
  }
  SettleAside();
  if (!t.hasLast) return Fail(r, kPathNotFound);
  if (IsDeviceName(t.last.fcb)) return Fail(r, kAccessDenied);
  if (!t.exists) return Fail(r, kFileNotFound);
  if (t.info.kind == Kind::Directory || t.info.readOnly) return Fail(r, kAccessDenied);
  if (!Check(r, sys::DeleteFile(t), true)) return;
  NoteDeleted(t.dir, t.dirKnown ? &t.dirVersion : nullptr, DosNameOf(t.last.fcb), t.name);
  Succeed(r, 0);
}

void Attributes(plat::Regs& r) {
  if ((r.ax & 0xFF) != 0) return Fail(r, kInvalidFunction);  // only reading attributes is offered
  sys::Target t;
  if (!Resolve(r, sys::Call::Attributes, t)) return;
  if (!t.hasLast) {
    r.cx = dos::kAttrDirectory;
    return Succeed(r, r.cx);
  }
  if (IsDeviceName(t.last.fcb)) {
    r.cx = 0;
    return Succeed(r, 0);
  }
  if (!t.exists) return Fail(r, kFileNotFound);
  if (t.info.kind == Kind::Directory) {
    r.cx = dos::kAttrDirectory;
  } else {
    r.cx = static_cast<uint16_t>(dos::kAttrArchive | (t.info.readOnly ? dos::kAttrReadOnly : 0) |
                                 (t.info.hidden ? dos::kAttrHidden : 0) | (t.info.system ? dos::kAttrSystem : 0));
  }
  Succeed(r, r.cx);
}

void Seek(plat::Regs& r) {
  Handle* h = FileFor(r, 2);
  if (h == nullptr) return;
  const auto origin = static_cast<uint8_t>(r.ax & 0xFF);
  const auto offset = static_cast<int32_t>((static_cast<uint32_t>(r.cx) << 16) | r.dx);
  int64_t at = 0;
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
  r.dx = static_cast<uint16_t>(static_cast<uint64_t>(at) >> 16);
  Succeed(r, static_cast<uint16_t>(at));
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
    if (!h->hasInfo && !Check(r, sys::FileTimeOf(h->native, modified), false)) return;
    PackDosTime(sys::LocalTimeOf(modified), r.cx, r.dx);
    try {
      g_dos.exactTimes[(static_cast<uint32_t>(r.dx) << 16) | r.cx] = modified;
    } catch (const std::bad_alloc&) {
      // The copy then gets the time to the two seconds DOS keeps.
    }
    return Succeed(r, 0);
  }
  const auto known = g_dos.exactTimes.find((static_cast<uint32_t>(r.dx) << 16) | r.cx);
  const sys::ExactTime when =
      known != g_dos.exactTimes.end() ? known->second : sys::FromLocalTime(UnpackDosTime(r.cx, r.dx));
  if (!Check(r, sys::SetFileTime(h->native, when), true)) return;
  Succeed(r, 0);
}

sys::Status CloseCreated(int number, Handle& h) {
  Placing& p = h.placing;
  if (p.writeFailed) {
    SettleAside();
    const sys::Status status = sys::SetAsideFile(number, h.native);
    g_dos.aside.active = true;
    g_dos.aside.placing = std::move(p);
    return status;
  }
  return PlaceNoted(p, [&](bool& placed) { return sys::PlaceFile(number, h.native, placed); });
}

void SettleAside() {
  if (!g_dos.aside.active) return;
  const Aside aside = std::move(g_dos.aside);
  g_dos.aside = Aside();
  (void)PlaceNoted(aside.placing, [](bool& placed) { return sys::PlaceAside(placed); });
}

void NoteWrite(uint16_t handle, uint16_t wanted, const plat::Regs& r, bool critical) {
  Handle* h = GetHandle(handle);
  if (h != nullptr && h->placing.active && !critical && (r.carry || r.ax < wanted)) {
    h->placing.writeFailed = true;
  }
}

namespace {

// A key is the identity's two numbers, most significant byte first: the same bytes, and
// the same order of keys, on every machine.
void PutKey(const sys::FileInfo& info, uint8_t* key, uint16_t& length) {
  const uint64_t id[2] = {info.volume, info.index};
  length = 0;
  for (uint64_t part : id) {
    for (int shift = 56; shift >= 0; shift -= 8) key[length++] = static_cast<uint8_t>(part >> shift);
  }
}

}  // namespace

bool FileKey(const char* path, uint8_t* key, uint16_t& length) {
  SettleAside();
  sys::FileInfo info;
  if (!LookUpIdentity(path, info)) {
    g_dos.catchUp = true;  // as after a call that failed
    return false;
  }
  Show(info);
  PutKey(info, key, length);
  return true;
}

bool OpenFileKey(uint16_t handle, uint8_t* key, uint16_t& length) {
  SettleAside();
  const Handle* h = GetHandle(handle);
  if (h == nullptr || !h->hasInfo || h->device != Device::None) return false;
  PutKey(h->info, key, length);
  return true;
}

}  // namespace emu
