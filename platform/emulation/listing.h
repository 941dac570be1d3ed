// The directory cache: a directory as DOS lists it (every entry DOS could show, under its
// DOS name, in byte order of those names), read once and kept while the system says the
// directory is unchanged, and kept right by the program's own creates and deletes; or,
// where the system watches the directory, kept current by what the system reports. It
// answers which names a directory holds, never what file a name is: identities always
// come from the system (a listing's inode numbers miss mounts and overlays, and some file
// systems give none).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/emulation/system.h"

namespace emu {

// Compact, since a directory may hold many thousands of entries: no string of its own.
struct Entry {
  char dos[12];         // the name DOS shows, padded with NULs: compared with memcmp
  uint32_t name;        // where the system's own name starts in Listing::names
  uint16_t nameLength;
  sys::FileInfo::Kind kind;  // what the directory says the entry is (Other: it cannot tell)
};

struct Listing {
  sys::DirectoryVersion version;
  // The directory was settled when it was read (Settled): the listing may answer
  // later calls while the version stays. Otherwise only the call that read it trusts it.
  bool settled = false;
  // The system watched the directory before it was read and reports every change to its
  // entries (WatchedEntryMade, WatchedEntryGone), or drops the listing: it answers every
  // later call, whatever the version, and needs no rule of time.
  bool watched = false;
  std::string names;           // the system names, one after the other
  std::vector<Entry> entries;  // sorted by DOS name, then system name

  std::string_view NameOf(const Entry& e) const {
    return std::string_view(names).substr(e.name, e.nameLength);
  }
  bool Less(const Entry& a, const Entry& b) const;
  // Adds an entry at the end, under the DOS name it shows as (a name DOS could hold, in
  // capitals, in the DOS code page); Sort puts the entries in order once all are added.
  void Add(std::string_view dos, std::string_view name, sys::FileInfo::Kind kind);
  void Sort();
  // An entry put in its place, or taken away, once the listing is sorted.
  void Insert(std::string_view dos, std::string_view name, sys::FileInfo::Kind kind);
  void Remove(const char* key, std::string_view name);
  // The first entry whose DOS name is not below dos (a NUL-padded 12-byte name).
  std::vector<Entry>::const_iterator From(const char* dos) const;
  // The entry a DOS name finds: the one whose system name is written exactly so, else the
  // first in byte order with that DOS name; nullptr when there is none.
  const Entry* Find(const FcbName& fcb, std::string_view written) const;
};

// A DOS name as a listing keys it: NUL-padded to 12 bytes.
void ListingKey(std::string_view dos, char key[12]);
// The bytes of a key from at on as one unsigned number, the first byte the most
// significant: one load, turned round on a little-endian machine. So the numbers, and the
// order of keys they give, are those of memcmp on either byte order (the s390x build
// runs the tests big-endian); a machine of any other order is refused here.
static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big,
              "listing keys are loaded as little- or big-endian words");
inline uint64_t KeyWord64(const char* key, int at) {
  uint64_t w;
  std::memcpy(&w, key + at, 8);
  return std::endian::native == std::endian::little ? __builtin_bswap64(w) : w;
}
inline uint32_t KeyWord32(const char* key, int at) {
  uint32_t w;
  std::memcpy(&w, key + at, 4);
  return std::endian::native == std::endian::little ? __builtin_bswap32(w) : w;
}
// The byte order of two keys (negative, 0, positive), as memcmp gives it.
inline int CompareKeys(const char* a, const char* b) {
  const auto x = KeyWord64(a, 0), y = KeyWord64(b, 0);
  if (x != y) return x < y ? -1 : 1;
  const auto p = KeyWord32(a, 8), q = KeyWord32(b, 8);
  if (p != q) return p < q ? -1 : 1;
  return 0;
}

// The listing of a system directory, nullptr when it is none. Without validate a kept
// listing is taken as it is (a search in progress continues on what it began with; each
// match it gives is asked of the system).
Listing* ListDirectory(const std::string& dir, bool validate = true);
// The same, validated by a version the caller has just read from the system: a kept
// listing that is settled and still at version, else one read now.
Listing* ListDirectory(const std::string& dir, const sys::DirectoryVersion& version);
// The kept listing of a directory if it is settled and still at version, else nullptr.
Listing* KeptListing(const std::string& dir, const sys::DirectoryVersion& version);
// Whether a directory at this version has been left alone for longer than its file
// system's time resolution, by the system's change clock now: only then does a listing
// read from now on stay right for as long as the version stays. A change right after a
// recent one may leave the version as it was (times kept to the second, a coarse clock),
// so a listing of a directory that is not settled serves only the call that read it.
// Asked before the read.
bool Settled(const sys::DirectoryVersion& version);
// Whether a settled listing of the directory is kept, at whatever version.
bool HasSettledListing(const std::string& dir);
// The kept listing of a directory the system watches, nullptr when there is none.
Listing* WatchedListing(const std::string& dir);
// What the system reports of a watched directory, in the order it happened: an entry
// made under a name (or another put in its place), and an entry gone. The kind is what
// the report says (Other: it cannot tell).
void WatchedEntryMade(const std::string& dir, const char* name, sys::FileInfo::Kind kind) noexcept;
void WatchedEntryGone(const std::string& dir, const char* name) noexcept;
// The program's own changes to a directory, applied to its kept listing when that listing
// was current just before the change (a watched listing takes them as the system reports
// them, at the next check: sys::CatchUp) (before: the directory's version then, as the call
// found it; nullptr when unknown). A listing that was already behind is dropped: stamping
// it with the version after the change would pass off what it missed as current.
void NoteCreated(const std::string& dir, const sys::DirectoryVersion* before, const std::string& dos,
                 const std::string& name) noexcept;
void NoteDeleted(const std::string& dir, const sys::DirectoryVersion* before, const std::string& dos,
                 const std::string& name) noexcept;
// A file of the directory replaced under its own name: the entries stay as they are.
void NoteRenewed(const std::string& dir, const sys::DirectoryVersion* before) noexcept;
// The kept listings are only a cache: without memory to keep one right, all are dropped;
// one directory's, when a change to it cannot be written into its listing.
void ForgetListings();
void ForgetListing(const std::string& dir);

}  // namespace emu
