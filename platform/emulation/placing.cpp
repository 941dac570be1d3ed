#include "platform/emulation/placing.h"

#include <utility>

#include "platform/emulation/identities.h"
#include "platform/emulation/listing.h"
#include "platform/emulation/state.h"

namespace emu {
namespace {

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
  const bool known = sys::VersionOf(p.dir, before);
  bool placed = false;
  const sys::Status status = place(placed);
  NotePlaced(p, placed, known ? &before : nullptr);
  return status;
}

}  // namespace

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
  if (critical || (!r.carry && r.ax >= wanted)) return;  // most writes: done in full
  Handle* h = GetHandle(handle);
  if (h != nullptr && h->placing.active) h->placing.writeFailed = true;
}

}  // namespace emu
