// The directory cache: a directory as DOS lists it (every entry DOS could show, under its
// DOS name, in byte order of those names), read once and kept while the system says the
// directory is unchanged, and kept right by the program's own creates and deletes.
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
  uint64_t index;       // the entry's file index (its inode), as the directory gives it
};

struct Listing {
  sys::DirectoryVersion version;
  std::string names;           // the system names, one after the other
  std::vector<Entry> entries;  // sorted by DOS name, then system name

  std::string_view NameOf(const Entry& e) const {
    return std::string_view(names).substr(e.name, e.nameLength);
  }
  bool Less(const Entry& a, const Entry& b) const;
  // Adds an entry at the end, under the DOS name it shows as (a name DOS could hold, in
  // capitals, in the DOS code page); Sort puts the entries in order once all are added.
  void Add(std::string_view dos, std::string_view name, sys::FileInfo::Kind kind, uint64_t index);
  void Sort();
  // The first entry whose DOS name is not below dos (a NUL-padded 12-byte name).
  std::vector<Entry>::const_iterator From(const char* dos) const;
  // The entry a DOS name finds: the one whose system name is written exactly so, else the
  // first in byte order with that DOS name; nullptr when there is none.
  const Entry* Find(const FcbName& fcb, std::string_view written) const;
};

// A DOS name as a listing keys it: NUL-padded to 12 bytes.
void ListingKey(std::string_view dos, char key[12]);
// The bytes of a key from at on as one unsigned number, the first byte the most
// significant: one load, turned round on a little-endian machine.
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
// listing is taken as it is (a search in progress continues on what it began with).
Listing* ListDirectory(const std::string& dir, bool validate = true);
// The same, validated by a version the caller has just read from the system.
Listing* ListDirectory(const std::string& dir, const sys::DirectoryVersion& version);
// The kept listing of a directory if it is still at version, else nullptr.
Listing* KeptListing(const std::string& dir, const sys::DirectoryVersion& version);
// The program's own changes to a directory, applied to its kept listing.
void NoteCreated(const std::string& dir, const std::string& dos, const std::string& name,
                 uint64_t index) noexcept;
void NoteDeleted(const std::string& dir, const std::string& dos, const std::string& name) noexcept;
// The kept listings are only a cache: without memory to keep one right, all are dropped;
// one directory's, when a change to it cannot be written into its listing.
void ForgetListings();
void ForgetListing(const std::string& dir);

}  // namespace emu
