#include "platform/emulation/search.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "platform/emulation/critical.h"
#include "platform/emulation/dos_names.h"
#include "platform/emulation/listing.h"
#include "platform/emulation/path_walk.h"
#include "platform/emulation/state.h"
#include "platform/emulation/system.h"

namespace emu {
namespace {

// Whether an entry's kind and attributes let a search with this mask find it: files
// always, directories, hidden and system files only when the mask asks for them.
bool Found(const sys::FileInfo& info, uint16_t mask) {
  if (info.kind == sys::FileInfo::Kind::Directory) return (mask & dos::kAttrDirectory) != 0;
  if (info.kind != sys::FileInfo::Kind::File) return false;
  if (info.hidden && (mask & dos::kAttrHidden) == 0) return false;
  return !(info.system && (mask & dos::kAttrSystem) == 0);
}

// The find area is DOS's layout, whatever the machine: every number low byte first.
void FillFindArea(const std::string& dosName, const sys::FileInfo* info) {
  dos::FindData& dta = *g_dos.dta;
  dta.attribute = dos::kAttrArchive;
  uint16_t time = 0, date = 0;
  uint32_t size = 0;
  if (info != nullptr) {
    if (info->kind == sys::FileInfo::Kind::Directory) dta.attribute = dos::kAttrDirectory;
    if (info->readOnly) dta.attribute |= dos::kAttrReadOnly;
    if (info->hidden) dta.attribute |= dos::kAttrHidden;
    if (info->system) dta.attribute |= dos::kAttrSystem;
    PackFileTime(info->modified, time, date);
    size = info->size <= 0xFFFFFFFF ? static_cast<uint32_t>(info->size) : 0xFFFFFFFF;  // the largest, as the seek
  }
  dos::Store16(dta.time, time);
  dos::Store16(dta.date, date);
  dos::Store32(dta.size, size);
  std::memset(dta.name, 0, sizeof dta.name);
  std::memcpy(dta.name, dosName.data(), std::min<size_t>(dosName.size(), 12));
}

// The search's slot, its number and the name it gave last, in the reserved bytes.
void StoreSearchState(uint16_t slot, uint32_t generation, const std::string& last) {
  uint8_t* state = g_dos.dta->reserved;
  std::memset(state, 0, sizeof g_dos.dta->reserved);
  state[0] = 'H';
  state[1] = 'S';
  dos::Store16(state + 2, slot);
  dos::Store32(state + 4, generation);
  std::memcpy(state + 8, last.data(), std::min<size_t>(last.size(), 12));
}

// The next batch of matches from the listing, after the last entry taken before; false
// when there is none left.
bool TakeBatch(Search& s) {
  s.batch.clear();
  s.names.clear();
  s.next = 0;
  const Listing* listing = ListDirectory(s.dir, false);
  if (listing == nullptr) return false;
  auto it = s.started ? listing->From(s.afterDos) : listing->entries.begin();
  while (s.started && it != listing->entries.end() &&
         CompareKeys(it->dos, s.afterDos) == 0 && listing->NameOf(*it) <= s.afterName) {
    ++it;
  }
  for (; it != listing->entries.end() && s.batch.size() < s.batchSize; ++it) {
    if (!FcbMatches(s.pattern, FcbOf(std::string_view(it->dos, strnlen(it->dos, sizeof it->dos))))) continue;
    SearchKey k;
    std::memcpy(k.dos, it->dos, sizeof k.dos);
    s.batch.push_back(k);
    s.names.push_back(listing->NameOf(*it));
    std::memcpy(s.afterDos, it->dos, sizeof s.afterDos);
    s.afterName = listing->NameOf(*it);
  }
  s.started = true;
  s.batchSize = std::min(s.batchSize * 2, kLargestBatch);
  if (s.batch.empty()) return false;
  s.infos.resize(s.names.size());
  s.present.resize(s.names.size());
  static_assert(sizeof(bool) == sizeof(char));
  sys::EntriesInfo(s.dir, s.names.data(), s.names.size(), s.infos.data(),
                   reinterpret_cast<bool*>(s.present.data()));
  return true;
}

// The next match after the name given last ("" for the first). A name that two system
// entries share (they differ in case) is given once.
void FindNextFrom(plat::Regs& r, uint16_t slot, uint32_t generation, const std::string& last) {
  Search& s = g_dos.searches[slot];
  char key[12];
  ListingKey(last, key);
  for (;;) {
    while (s.next < s.batch.size()) {
      const size_t i = s.next++;
      const char* name = s.batch[i].dos;
      if (!last.empty() && CompareKeys(name, key) == 0) continue;
      if (s.present[i] == 0 || !Found(s.infos[i], s.attributes)) continue;
      const std::string dos(name, strnlen(name, sizeof s.batch[i].dos));
      FillFindArea(dos, &s.infos[i]);
      StoreSearchState(slot, generation, dos);
      return Succeed(r, 0);
    }
    if (!TakeBatch(s)) return Fail(r, kNoMoreFiles);
  }
}

}  // namespace

void SetFindArea(plat::Regs& r) { g_dos.dta = static_cast<dos::FindData*>(const_cast<void*>(r.ptr)); }

void FindFirst(plat::Regs& r) {
  if (g_dos.dta == nullptr) return Fail(r, kNoMoreFiles);
  sys::Target t;
  uint16_t error = 0;
  if (!Resolve(static_cast<const char*>(r.ptr), sys::Call::Find, t, error)) return Fail(r, error);
  if (!t.hasLast) return Fail(r, kNoMoreFiles);  // the directory itself is no match
  // Searches are numbered round a small table, as DOS keeps no state of its own.
  const uint32_t generation = ++g_dos.generation;
  const auto slot = static_cast<uint16_t>(generation % std::size(g_dos.searches));
  Search& s = g_dos.searches[slot];
  s = Search();
  s.dir = t.dir;
  s.pattern = t.last.fcb;
  s.attributes = r.cx;
  s.single = !t.last.wild;
  if (!t.last.wild && IsDeviceName(t.last.fcb)) {
    FcbName device = t.last.fcb;
    std::fill(device.begin() + 8, device.end(), ' ');  // a device has no extension
    FillFindArea(DosNameOf(device), nullptr);
    StoreSearchState(slot, generation, DosNameOf(device));
    return Succeed(r, 0);
  }
  if (!t.last.wild) {
    // One name: no need to go through the directory.
    if (!t.exists || !Found(t.info, s.attributes)) return Fail(r, kNoMoreFiles);
    FillFindArea(DosNameOf(t.last.fcb), &t.info);
    StoreSearchState(slot, generation, DosNameOf(t.last.fcb));
    return Succeed(r, 0);
  }
  if ((t.dirKnown ? ListDirectory(t.dir, t.dirVersion) : ListDirectory(t.dir)) == nullptr) {
    return Fail(r, kPathNotFound);
  }
  FindNextFrom(r, slot, generation, "");
}

void FindNext(plat::Regs& r) {
  if (g_dos.dta == nullptr) return Fail(r, kNoMoreFiles);
  const uint8_t* state = g_dos.dta->reserved;
  if (state[0] != 'H' || state[1] != 'S') return Fail(r, kNoMoreFiles);
  const uint16_t slot = dos::Load16(state + 2);
  const uint32_t generation = dos::Load32(state + 4);
  char last[13] = {};
  std::memcpy(last, state + 8, 12);
  // A search whose slot a later one has taken ends, rather than read another's.
  if (slot >= std::size(g_dos.searches) || g_dos.generation - generation >= std::size(g_dos.searches) ||
      g_dos.searches[slot].single) {
    return Fail(r, kNoMoreFiles);
  }
  FindNextFrom(r, slot, generation, last);
}

}  // namespace emu
