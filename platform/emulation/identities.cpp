#include "platform/emulation/identities.h"

#include <map>
#include <new>
#include <set>

#include "platform/emulation/critical.h"
#include "platform/emulation/listing.h"
#include "platform/emulation/path_walk.h"
#include "platform/emulation/placing.h"

namespace emu {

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

namespace {

// The identity of the file a path names, from the system: a handle's is its open's, a
// path's a look at the file itself, never what a directory listing says.
bool LookUpIdentity(const char* path, sys::FileInfo& info) {
  sys::Target t;
  uint16_t error = 0;
  return emu::Resolve(path, sys::Call::OpenToRead, t, error) && t.exists && sys::Identify(t, info);
}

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

bool FileKey(const char* path, uint8_t* key, uint16_t& length, uint16_t& failure) {
  failure = 0;
  // Outside int 21h, so its failures are caught here, as Dispatch21 catches a call's.
  try {
    SettleAside();
    sys::FileInfo info;
    if (LookUpIdentity(path, info)) {
      Show(info);
      PutKey(info, key, length);
      return true;
    }
  } catch (const std::bad_alloc&) {
    ForgetListings();
    failure = kInsufficientMemory;
  } catch (const sys::LookFailed& failed) {
    failure = failed.error;
  }
  // A look-up the system could not carry out ends the step, as a failed call does; a name
  // that holds no file does not: the run record asks so of each copy's destination before
  // the copy begins, and the step's calls follow.
  if (failure != 0) g_dos.catchUp = true;
  return false;
}

bool OpenFileKey(uint16_t handle, uint8_t* key, uint16_t& length) {
  SettleAside();
  const Handle* h = GetHandle(handle);
  if (h == nullptr || !h->hasInfo || h->device != Device::None) return false;
  PutKey(h->info, key, length);
  return true;
}

}  // namespace emu
