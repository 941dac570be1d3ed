// The file functions of int 21h that open, create, close and delete files and read their
// attributes (3Ch, 3Dh, 3Eh, 41h, 43h), with MS-DOS's answers: device names, access modes,
// read-only files, directories; the system does the file work itself.
#include "platform/emulation/files.h"

#include <utility>

#include "platform/emulation/critical.h"
#include "platform/emulation/dos_names.h"
#include "platform/emulation/handles.h"
#include "platform/emulation/identities.h"
#include "platform/emulation/listing.h"
#include "platform/emulation/output.h"
#include "platform/emulation/path_walk.h"
#include "platform/emulation/placing.h"
#include "platform/emulation/staged.h"
#include "platform/emulation/state.h"
#include "platform/emulation/system.h"

namespace emu {
namespace {

using Kind = sys::FileInfo::Kind;

// The size a file being created will likely reach: that of the one file open for reading,
// which it is likely a copy of; 0 when there is none, or more than one.
uint64_t ExpectedSize() {
  uint64_t size = 0;
  int reading = 0;
  for (int i = kFirstFileHandle; i < kMaxHandles; ++i) {
    const Handle* h = GetHandle(static_cast<uint16_t>(i));
    if (h == nullptr || h->access != dos::kOpenRead || !h->hasInfo || h->info.kind != Kind::File) continue;
    size = h->info.size;
    ++reading;
  }
  return reading == 1 ? size : 0;
}

bool Resolve(plat::Regs& r, sys::Call call, sys::Target& t) {
  uint16_t error = 0;
  if (emu::Resolve(static_cast<const char*>(r.ptr), call, t, error)) return true;
  Fail(r, error);
  return false;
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

// The look of an open for writing: what a program opens so at a name is what it means to
// create over next (a copy compares its destination first).
void NoteLook(const sys::Target& t, bool found, const sys::FileInfo* info) noexcept try {
  Look& look = g_dos.look;
  look.active = true;
  look.dir = t.dir;
  look.dos = DosNameOf(t.last.fcb);
  look.found = found;
  look.known = info != nullptr;
  if (info != nullptr) look.id = IdentityOf(*info);
} catch (const std::bad_alloc&) {
  g_dos.look = Look();
}

// Whether a create may replace the file the name now holds: not when the program's last
// look at that name found no file there, or another file. Another program put it there
// since, and the program never saw it: it could be anything, the file being copied
// included (reached through a directory replaced by a link to its own).
bool MayReplace(const sys::Target& t) {
  const Look& look = g_dos.look;
  if (!look.active || look.dir != t.dir || look.dos != DosNameOf(t.last.fcb)) return true;
  if (!look.found || !look.known) return false;
  sys::FileInfo now;
  return sys::Identify(t, now) && IdentityOf(now) == look.id;
}

}  // namespace

void Open(plat::Regs& r) {
  const int access = r.ax & dos::kAccessMask;
  if (access > dos::kOpenReadWrite) return Fail(r, kInvalidAccess);
  sys::Target t;
  if (!Resolve(r, access == dos::kOpenRead ? sys::Call::OpenToRead : sys::Call::Open, t)) return;
  if (!t.hasLast) return Fail(r, kPathNotFound);
  if (IsDeviceName(t.last.fcb)) return OpenDevice(r, t.last.fcb, access);
  const bool writing = access != dos::kOpenRead;
  if (writing) NoteLook(t, t.exists, nullptr);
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
    (void)sys::CloseFile(opened.native);
    return Fail(r, kAccessDenied);
  }
  if (writing) NoteLook(t, true, &opened.info);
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
  const bool mayReplace = !t.exists || MayReplace(t);
  g_dos.look = Look();
  if (!mayReplace) return Fail(r, kAccessDenied);
  const int n = FreeHandle();
  if (n < 0) return Fail(r, kTooManyOpenFiles);
  Handle created;
  if (!Check(r, emu::Stage(t, attributes, ExpectedSize(), n, created.native, created.info), true)) return;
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

void Delete(plat::Regs& r) {
  sys::Target t;
  if (!Resolve(r, sys::Call::Delete, t)) return SettleAside();
  if (g_dos.aside.active && t.hasLast && t.name == g_dos.aside.placing.name && t.dir == g_dos.aside.placing.dir) {
    // The delete of a name whose new file was set aside after a failed write: both the
    // new file and the old one under the name go, as a partial copy would have.
    // The old one goes only while the name still holds it: a file another program put
    // there meanwhile is its, and stays.
    const Placing p = std::move(g_dos.aside.placing);
    const int slot = g_dos.aside.slot;
    g_dos.aside = Aside();
    sys::Status status = Discard(slot, true);
    if (status.error == kPathNotFound || status.error == kFileNotFound) status = sys::Status();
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

}  // namespace emu
