#include "platform/emulation/listing.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <new>

namespace emu {
namespace {

std::map<std::string, Listing> g_listings;

// The listing's version after a change the program made itself.
void Remember(Listing& listing, const std::string& dir) {
  sys::DirectoryVersion version;
  if (sys::VersionOf(dir, version)) listing.version = version;
}

}  // namespace

bool Listing::Less(const Entry& a, const Entry& b) const {
  const int c = std::strcmp(a.dos, b.dos);
  return c != 0 ? c < 0 : NameOf(a) < NameOf(b);
}

void Listing::Add(std::string_view dos, std::string_view name) {
  Entry e{};
  std::memcpy(e.dos, dos.data(), std::min<size_t>(dos.size(), 12));
  e.name = static_cast<uint32_t>(names.size());
  e.nameLength = static_cast<uint16_t>(name.size());
  names.append(name);
  entries.push_back(e);
}

void Listing::Sort() {
  std::sort(entries.begin(), entries.end(),
            [this](const Entry& a, const Entry& b) { return Less(a, b); });
}

std::vector<Entry>::const_iterator Listing::From(const std::string& name) const {
  return std::lower_bound(entries.begin(), entries.end(), name,
                          [](const Entry& e, const std::string& n) { return e.dos < n; });
}

Listing* ListDirectory(const std::string& dir, bool validate) {
  auto it = g_listings.find(dir);
  if (it != g_listings.end() && !validate) return &it->second;
  sys::DirectoryVersion version;
  if (!sys::VersionOf(dir, version)) return nullptr;
  if (it != g_listings.end() && it->second.version == version) return &it->second;
  Listing listing;
  listing.version = version;
  if (!sys::ReadDirectory(dir, listing)) return nullptr;
  listing.Sort();
  return &(g_listings[dir] = std::move(listing));
}

void NoteCreated(const std::string& dir, const std::string& name) noexcept try {
  auto it = g_listings.find(dir);
  const std::string dos = DosNameOfEntry(name);
  if (it == g_listings.end() || dos.empty()) return;
  Listing& l = it->second;
  l.Add(dos, name);
  const Entry added = l.entries.back();
  l.entries.pop_back();
  l.entries.insert(std::lower_bound(l.entries.begin(), l.entries.end(), added,
                                    [&l](const Entry& a, const Entry& b) { return l.Less(a, b); }),
                   added);
  Remember(l, dir);
} catch (const std::bad_alloc&) {
  ForgetListings();
}

void NoteDeleted(const std::string& dir, const std::string& name) noexcept try {
  auto it = g_listings.find(dir);
  const std::string dos = DosNameOfEntry(name);
  if (it == g_listings.end() || dos.empty()) return;
  Listing& l = it->second;
  for (auto e = l.From(dos); e != l.entries.end() && e->dos == dos; ++e) {
    if (l.NameOf(*e) == name) {
      l.entries.erase(e);
      break;
    }
  }
  Remember(l, dir);
} catch (const std::bad_alloc&) {
  ForgetListings();
}

void ForgetListings() { g_listings.clear(); }

}  // namespace emu
