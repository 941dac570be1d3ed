#include "platform/emulation/placing.h"

#include <utility>

#include "platform/emulation/identities.h"
#include "platform/emulation/listing.h"
#include "platform/emulation/staged.h"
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
  // A watched listing takes the change as the system reports it: no version needed.
  const bool known = WatchedListing(p.dir) == nullptr && sys::VersionOf(p.dir, before);
  bool placed = false;
  const sys::Status status = place(placed);
  NotePlaced(p, placed, known ? &before : nullptr);
  return status;
}

}  // namespace

sys::Status CloseCreated(int number, Handle& h) {
  Placing& p = h.placing;
  // Written out first. A file that lost bytes its writes were told had reached it holds
  // less than they said: it never takes the name, which keeps what it held.
  bool kept = false;
  const sys::Status written = sys::CloseStaged(number, kept);
  if (!kept) {
    const sys::Status dropped = Discard(number, false);
    NotePlaced(p, false, nullptr);
    return written.Ok() ? dropped : written;
  }
  if (p.writeFailed) {
    // Kept aside until the next call: the delete of its name drops it, any other call
    // puts it in place as far as it was written.
    SettleAside();
    g_dos.aside.active = true;
    g_dos.aside.slot = number;
    g_dos.aside.placing = std::move(p);
    return written;
  }
  const sys::Status placed = PlaceNoted(p, [&](bool& done) { return Commit(number, done); });
  return written.Ok() ? placed : written;
}

void SettleAside() {
  if (!g_dos.aside.active) return;
  const Aside aside = std::move(g_dos.aside);
  g_dos.aside = Aside();
  (void)PlaceNoted(aside.placing, [&](bool& placed) { return Commit(aside.slot, placed); });
}

void NoteWrite(uint16_t handle, uint16_t wanted, const plat::Regs& r, bool critical) {
  if (critical || (!r.carry && r.ax >= wanted)) return;  // most writes: done in full
  Handle* h = GetHandle(handle);
  if (h != nullptr && h->placing.active) h->placing.writeFailed = true;
}

}  // namespace emu
