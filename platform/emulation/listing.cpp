#include "platform/emulation/listing.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <new>

#include "platform/emulation/state.h"

namespace emu {
namespace {

// The kept listing that a change the program is making to dir can be written into: one
// that was at the version the directory had just before the change. Any other is dropped.
Listing* Current(const std::string& dir, const sys::DirectoryVersion* before) {
  auto it = g_dos.listings.find(dir);
  if (it == g_dos.listings.end()) return nullptr;
  if (it->second.watched) {
    g_dos.catchUp = true;  // the system reports the change, before the next path is taken
    return nullptr;
  }
  if (before == nullptr || it->second.version != *before) {
    g_dos.listings.erase(it);
    return nullptr;
  }
  return &it->second;
}

// The listing's version after a change the program made itself. Another program's change
// made just after it could leave that version as it is, so the listing goes on serving
// later calls only if the directory is settled even now, which it seldom is.
void Remember(Listing& listing, const std::string& dir) {
  sys::DirectoryVersion version;
  if (!sys::VersionOf(dir, version)) {
    g_dos.listings.erase(dir);
    return;
  }
  listing.settled = listing.settled && Settled(version);
  listing.version = version;
}

// Reads a directory into a fresh listing kept at version. Whether the directory is
// settled is asked before the read: a change after the clock was read lands in the next
// tick or second, and so moves the version the listing is kept at.
Listing* Read(const std::string& dir, const sys::DirectoryVersion& version) {
  Listing listing;
  listing.version = version;  // the system checks that it reads the directory at version
  listing.settled = Settled(version);
  if (!sys::ReadDirectory(dir, listing)) return nullptr;
  listing.Sort();
  return &(g_dos.listings[dir] = std::move(listing));
}

}  // namespace

void ListingKey(std::string_view dos, char key[12]) {
  std::memset(key, 0, 12);
  std::memcpy(key, dos.data(), std::min<size_t>(dos.size(), 12));
}

bool Listing::Less(const Entry& a, const Entry& b) const {
  const int c = CompareKeys(a.dos, b.dos);
  return c != 0 ? c < 0 : NameOf(a) < NameOf(b);
}

void Listing::Add(std::string_view dos, std::string_view name, sys::FileInfo::Kind kind) {
  Entry e{};
  ListingKey(dos, e.dos);
  e.name = static_cast<uint32_t>(names.size());
  e.nameLength = static_cast<uint16_t>(name.size());
  e.kind = kind;
  names.append(name);
  entries.push_back(e);
}

void Listing::Sort() {
  std::sort(entries.begin(), entries.end(),
            [this](const Entry& a, const Entry& b) { return Less(a, b); });
}

void Listing::Insert(std::string_view dos, std::string_view name, sys::FileInfo::Kind kind) {
  Add(dos, name, kind);
  const Entry added = entries.back();
  entries.pop_back();
  entries.insert(std::lower_bound(entries.begin(), entries.end(), added,
                                  [this](const Entry& a, const Entry& b) { return Less(a, b); }),
                 added);
}

void Listing::Remove(const char* key, std::string_view name) {
  for (auto e = From(key); e != entries.end() && CompareKeys(e->dos, key) == 0; ++e) {
    if (NameOf(*e) == name) {
      entries.erase(e);
      return;
    }
  }
}

std::vector<Entry>::const_iterator Listing::From(const char* dos) const {
  return std::lower_bound(entries.begin(), entries.end(), dos,
                          [](const Entry& e, const char* key) { return CompareKeys(e.dos, key) < 0; });
}

const Entry* Listing::Find(const FcbName& fcb, std::string_view written) const {
  char key[12];
  ListingKey(DosNameOf(fcb), key);
  const Entry* first = nullptr;
  for (auto it = From(key); it != entries.end() && CompareKeys(it->dos, key) == 0; ++it) {
    if (NameOf(*it) == written) return &*it;
    if (first == nullptr) first = &*it;
  }
  return first;
}

Listing* ListDirectory(const std::string& dir, bool validate) {
  auto it = g_dos.listings.find(dir);
  if (it != g_dos.listings.end() && (!validate || it->second.watched)) return &it->second;
  sys::DirectoryVersion version;
  if (!sys::VersionOf(dir, version)) return nullptr;
  return ListDirectory(dir, version);
}

Listing* ListDirectory(const std::string& dir, const sys::DirectoryVersion& version) {
  Listing* kept = KeptListing(dir, version);
  return kept != nullptr ? kept : Read(dir, version);
}

Listing* KeptListing(const std::string& dir, const sys::DirectoryVersion& version) {
  auto it = g_dos.listings.find(dir);
  if (it == g_dos.listings.end()) return nullptr;
  const Listing& l = it->second;
  return l.watched || (l.settled && l.version == version) ? &it->second : nullptr;
}

bool Settled(const sys::DirectoryVersion& version) {
  // Two seconds cover the coarsest times kept: FAT's two seconds, ext2's and small-inode
  // ext4's one, and a clock that advances in ticks.
  constexpr int64_t kResolution = 2;
  sys::ExactTime now;
  if (!sys::ChangeClock(now)) return false;
  const sys::ExactTime& c = version.changed;
  return c.seconds + kResolution < now.seconds ||
         (c.seconds + kResolution == now.seconds && c.nanoseconds < now.nanoseconds);
}

bool HasSettledListing(const std::string& dir) {
  auto it = g_dos.listings.find(dir);
  return it != g_dos.listings.end() && (it->second.settled || it->second.watched);
}

Listing* WatchedListing(const std::string& dir) {
  auto it = g_dos.listings.find(dir);
  return it != g_dos.listings.end() && it->second.watched ? &it->second : nullptr;
}

void WatchedEntryMade(const std::string& dir, const char* name, sys::FileInfo::Kind kind) noexcept try {
  Listing* l = WatchedListing(dir);
  char dos[13];
  if (l == nullptr || !DosNameOfEntry(name, dos)) return;
  char key[12];
  ListingKey(dos, key);
  l->Remove(key, name);  // a name another entry was moved onto
  l->Insert(dos, name, kind);
} catch (const std::bad_alloc&) {
  ForgetListing(dir);
}

void WatchedEntryGone(const std::string& dir, const char* name) noexcept {
  Listing* l = WatchedListing(dir);
  char dos[13];
  if (l == nullptr || !DosNameOfEntry(name, dos)) return;
  char key[12];
  ListingKey(dos, key);
  l->Remove(key, name);
}

void NoteCreated(const std::string& dir, const sys::DirectoryVersion* before, const std::string& dos,
                 const std::string& name) noexcept try {
  Listing* current = Current(dir, before);
  if (current == nullptr) return;
  Listing& l = *current;
  l.Insert(dos, name, sys::FileInfo::Kind::File);
  Remember(l, dir);
} catch (const std::bad_alloc&) {
  ForgetListings();
}

void NoteDeleted(const std::string& dir, const sys::DirectoryVersion* before, const std::string& dos,
                 const std::string& name) noexcept try {
  Listing* current = Current(dir, before);
  if (current == nullptr) return;
  Listing& l = *current;
  char key[12];
  ListingKey(dos, key);
  l.Remove(key, name);
  Remember(l, dir);
} catch (const std::bad_alloc&) {
  ForgetListings();
}

void NoteRenewed(const std::string& dir, const sys::DirectoryVersion* before) noexcept {
  if (Listing* current = Current(dir, before)) Remember(*current, dir);
}

void ForgetListings() { g_dos.listings.clear(); }

void ForgetListing(const std::string& dir) { g_dos.listings.erase(dir); }

}  // namespace emu
