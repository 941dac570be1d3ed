// Where reading a directory would cost more than trying the case spellings of a name in
// it, the spellings are tried instead (the walk decides where: linux_paths.cpp); what they
// found is kept while the directory stays as it was. And whether a directory finds its
// entries by any case spelling of their names, asked once of each.
#include <sys/stat.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "platform/emulation/listing.h"
#include "platform/linux/linux_probe.h"

namespace lnx {
namespace {

using emu::Component;

// Whether a directory finds its entries by any case spelling of their names (vfat,
// exfat-fuse, a case-insensitive FUSE server): there a name as written names an entry
// whatever the case it is listed in, and a spelling the directory does not list may be
// another inode of the same file with a cache of its own (which keeps old bytes after an
// edit in place). So a name found as written is taken only where the directory tells case
// apart; elsewhere the listing gives the name. Asked once of each directory, by a look at
// another spelling of a name found there: found too, the directory may fold case.
struct CaseRule {
  std::string dir;
  uint64_t volume = 0, index = 0;  // the directory's identity when it was known, else 0
  bool folds = false;
};
std::vector<CaseRule> g_caseRules;
constexpr size_t kMostCaseRules = 64;

const CaseRule* RuleOf(const Dir& d) {
  for (const CaseRule& r : g_caseRules) {
    if (r.dir != d.path) continue;
    if (d.known && r.index != 0 && (r.volume != d.version.volume || r.index != d.version.index)) continue;
    return &r;
  }
  return nullptr;
}

void RememberRule(const Dir& d, bool folds) noexcept try {
  if (g_caseRules.size() >= kMostCaseRules) g_caseRules.erase(g_caseRules.begin());
  g_caseRules.push_back({d.path, d.known ? d.version.volume : 0, d.known ? d.version.index : 0, folds});
} catch (const std::bad_alloc&) {
  g_caseRules.clear();
}

// Whether an entry found by the name as written is listed under that name.
bool ListedAsWritten(const Dir& d, const std::string& written) {
  std::string other = written;
  bool letters = false;
  for (char& ch : other) {
    const char up = static_cast<char>(ch & ~0x20);
    if (up < 'A' || up > 'Z') continue;
    ch = static_cast<char>(ch ^ 0x20);
    letters = true;
  }
  if (!letters) return true;  // the one spelling there is
  if (const CaseRule* rule = RuleOf(d)) return !rule->folds;
  struct stat st {};
  if (lstat(Join(d.path, other).c_str(), &st) == 0) {
    RememberRule(d, true);  // or two entries whose names differ in case: the listing decides
    return false;
  }
  const int error = errno;
  NoAnswerWithout(error);
  if (error != ENOENT) return false;  // no answer: the listing decides, this once
  RememberRule(d, false);
  return true;
}

// What probing found (linux_probe.h), oldest first.
std::vector<Probed> g_probed;
constexpr size_t kMostProbed = 256;

void RememberProbe(const Dir& d, const Component& c, const std::string& name) noexcept try {
  if (g_probed.size() >= kMostProbed) g_probed.erase(g_probed.begin());
  g_probed.push_back({d.path, d.version, c.written, name});
} catch (const std::bad_alloc&) {
  g_probed.clear();
}

// The entry a spelling names, as the probe takes it: a plain entry as it is, a link by
// what it names (none when it dangles).
bool TakeEntry(const Dir& d, const std::string& name, const struct stat& entry, Found& f) {
  f.name = name;
  if (S_ISLNK(entry.st_mode)) return StatEntry(d.path, name, f);
  f.st = entry;  // lstat and stat agree on anything but a link
  f.stated = true;
  return true;
}

}  // namespace

bool KnownToFold(const Dir& d) {
  const CaseRule* rule = RuleOf(d);
  return rule != nullptr && rule->folds;
}

// The entry a name names as written, where the directory lists it so.
bool AsWritten(const Dir& d, const Component& c, Found& f) {
  if (KnownToFold(d) || !StatEntry(d.path, c.written, f)) return false;
  if (!ListedAsWritten(d, c.written)) {
    f = Found();
    return false;
  }
  f.name = c.written;
  return true;
}

const Probed* ProbedBefore(const Dir& d, const Component& c) {
  for (const Probed& p : g_probed) {
    if (p.version == d.version && p.written == c.written && p.dir == d.path) return &p;
  }
  return nullptr;
}

// The entry a listing would choose, without reading the directory: the spelling as
// written if there is such an entry (of any kind: a dangling link there means no file,
// as in a listing), else its spellings that differ in case only, tried in byte order of
// the names (capitals sort first), the first that exists.
// listed false: the name as written is found, but the directory may fold case, so only its
// listing can say what it is listed as.
bool Probe(const Dir& d, const Component& c, Found& f, bool& listed) {
  const bool settled = emu::Settled(d.version);  // before the first look
  struct stat entry {};
  listed = true;
  if (lstat(Join(d.path, c.written).c_str(), &entry) == 0) {
    listed = ListedAsWritten(d, c.written);
    return listed && TakeEntry(d, c.written, entry, f);
  }
  std::string spelling = c.written;
  size_t letters[12];
  int count = 0;
  for (size_t i = 0; i < spelling.size(); ++i) {
    const char up = static_cast<char>(spelling[i] & ~0x20);
    if (up >= 'A' && up <= 'Z') letters[count++] = i;
  }
  for (uint32_t mask = 0; mask < (1u << count); ++mask) {
    for (int k = 0; k < count; ++k) {
      const bool lower = (mask >> (count - 1 - k) & 1) != 0;
      spelling[letters[k]] = static_cast<char>(lower ? spelling[letters[k]] | 0x20 : spelling[letters[k]] & ~0x20);
    }
    if (spelling == c.written || lstat(Join(d.path, spelling).c_str(), &entry) != 0) continue;
    if (settled) RememberProbe(d, c, spelling);
    return TakeEntry(d, spelling, entry, f);
  }
  return false;
}

void ResetProbes() {
  g_probed.clear();
  g_caseRules.clear();
}

}  // namespace lnx
