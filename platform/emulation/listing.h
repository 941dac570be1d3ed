// The directory cache: a directory as DOS lists it (every entry DOS could show, under its
// DOS name, in byte order of those names), read once and kept while the system says the
// directory is unchanged, and kept right by the program's own creates and deletes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/emulation/system.h"

namespace emu {

struct Entry {
  char dos[13];      // the name DOS shows, NUL-terminated
  uint32_t name;     // where the system's own name starts in Listing::names
  uint16_t nameLength;
};

// Compact, since a directory may hold many thousands of entries.
struct Listing {
  sys::DirectoryVersion version;
  std::string names;           // the system names, one after the other
  std::vector<Entry> entries;  // sorted by DOS name, then system name

  std::string_view NameOf(const Entry& e) const {
    return std::string_view(names).substr(e.name, e.nameLength);
  }
  bool Less(const Entry& a, const Entry& b) const;
  // Adds an entry at the end; Sort puts the entries in order once all are added.
  void Add(std::string_view dos, std::string_view name);
  void Sort();
  // The first entry whose DOS name is not below name.
  std::vector<Entry>::const_iterator From(const std::string& name) const;
};

// The listing of a system directory, nullptr when it is none. Without validate a kept
// listing is taken as it is (a search in progress continues on what it began with).
Listing* ListDirectory(const std::string& dir, bool validate = true);
// The program's own changes to a directory, applied to its kept listing.
void NoteCreated(const std::string& dir, const std::string& name) noexcept;
void NoteDeleted(const std::string& dir, const std::string& name) noexcept;
// The kept listings are only a cache: without memory to keep one right, all are dropped.
void ForgetListings();

}  // namespace emu
