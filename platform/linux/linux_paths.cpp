// The steps of the emulation's walk over a DOS path, on the Linux tree: one drive C: whose
// root is /, the working directory as its current directory, and the case and 8.3 rules
// that let DOS names find host names.
// A path costs one stat per directory it passes through (which also validates that
// directory's kept listing) and one for the file itself where its details are wanted;
// where the directories are watched (linux_watch.cpp), the steps and the identities of
// plain files are kept from one call to the next until an event says their name changed.
// What file a name is (its identity, its details) is always a stat's answer, never a
// listing's.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <string>
#include <vector>

#include "platform/emulation/dos_names.h"
#include "platform/emulation/listing.h"
#include "platform/linux/linux_internal.h"

namespace lnx {
namespace {

using emu::Component;

// The most letters a name may have for its case spellings to be tried in a large directory.
constexpr int kMaxProbedLetters = 6;
// A listing of a directory that is not settled serves one call only, so there the
// spellings are tried once they cost less than reading it: one look per spelling against
// some 256 bytes of directory (about eight entries) read.
constexpr off_t kBytesPerSpelling = 256;

// The working directory; "" when the system cannot say (it was removed, or its path is
// too long), and then no relative path names anything.
std::string CurrentDirectory() {
  char buffer[4096];
  return getcwd(buffer, sizeof buffer) != nullptr ? buffer : "";
}

std::string& Cwd() {
  static std::string cwd = CurrentDirectory();
  return cwd;
}

void Pop(std::string& dir) {
  const size_t slash = dir.find_last_of('/');
  dir = slash == 0 || slash == std::string::npos ? "/" : dir.substr(0, slash);
}

// A directory on the way, with what its stat said once one was taken.
using Dir = sys::Place;

void Know(Dir& d, const struct stat& st) {
  d.known = true;
  d.info = InfoOf(st);
  d.version = VersionOf(st);
}

// The entry a component names in a directory.
struct Found {
  std::string name;
  bool stated = false;  // st holds the entry's stat (links followed)
  struct stat st {};
  sys::FileInfo::Kind kind = sys::FileInfo::Kind::Other;  // as the directory says
};

bool StatEntry(const std::string& dir, const std::string& name, Found& f) {
  f.stated = stat(Join(dir, name).c_str(), &f.st) == 0;
  return f.stated;
}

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

bool KnownToFold(const Dir& d) {
  const CaseRule* rule = RuleOf(d);
  return rule != nullptr && rule->folds;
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

// The entry a name chose, whatever it is, decides: an entry that is a link exists only when
// what it names does (a dangling link is a name for nothing), so a link is looked through
// even where the call wants no details. A listing and the probe answer alike.
bool FromListing(const emu::Listing& listing, const Dir& d, const Component& c, bool wantStat, Found& f) {
  const emu::Entry* e = listing.Find(c.fcb, c.written);
  if (e == nullptr) return false;
  f.name = listing.NameOf(*e);
  f.kind = e->kind;
  const bool lookThrough = wantStat || e->kind == sys::FileInfo::Kind::Other;  // a link, or unknown
  return !lookThrough || StatEntry(d.path, f.name, f);
}

// What probing found, kept while its directory stays at the version it was found at: a
// member is tested, then copied or deleted, and the second lookup costs no probing. Kept,
// as a listing is, only when the directory was settled before the probe began.
struct Probed {
  std::string dir;
  sys::DirectoryVersion version;
  std::string written;
  std::string name;
};
std::vector<Probed> g_probed;
constexpr size_t kMostProbed = 256;

const Probed* ProbedBefore(const Dir& d, const Component& c) {
  for (const Probed& p : g_probed) {
    if (p.version == d.version && p.written == c.written && p.dir == d.path) return &p;
  }
  return nullptr;
}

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

int Letters(const std::string& name) {
  int n = 0;
  for (char ch : name) n += ((ch & ~0x20) >= 'A' && (ch & ~0x20) <= 'Z') ? 1 : 0;
  return n;
}

// The host entry that a DOS name names in a directory: the name exactly as written wins,
// then the first in byte order whose name matches without regard to case. A name that DOS
// could not show in a directory search (a space inside, ...) names nothing, as there.
// A directory on the way is tried by its exact name first (its stat is wanted anyway);
// for the last name a listing kept at the directory's present version answers at once.
// A directory whose listing costs more to read than trying the case spellings of the name
// in it, however many names are asked of it in a run (a run asks a few hundred at most).
bool Large(const Dir& d, const Component& c, bool showable) {
  return showable && Letters(c.written) <= kMaxProbedLetters && static_cast<off_t>(d.info.size) > kLargeDirectory;
}

bool FindEntry(Dir& d, const Component& c, bool onTheWay, bool wantStat, Found& f) {
  const bool showable = !emu::DosNameOfEntry(c.written).empty();
  if (onTheWay && showable && AsWritten(d, c, f)) return true;
  if (const emu::Listing* watched = emu::WatchedListing(d.path)) return FromListing(*watched, d, c, wantStat, f);
  if (!onTheWay && WatchTo(d.path) && sys::Look(d) && !Large(d, c, showable)) {
    // The kernel keeps a listing read now current: one read answers every later call.
    const emu::Listing* listing = emu::ListDirectory(d.path, d.version);
    return listing != nullptr && FromListing(*listing, d, c, wantStat, f);
  }
  if (!d.known && emu::HasSettledListing(d.path)) sys::Look(d);
  if (d.known) {
    if (const emu::Listing* kept = emu::KeptListing(d.path, d.version)) {
      return FromListing(*kept, d, c, wantStat, f);
    }
    if (const Probed* probed = ProbedBefore(d, c)) {
      f.name = probed->name;
      return StatEntry(d.path, f.name, f);
    }
  }
  if (!onTheWay && showable && AsWritten(d, c, f)) return true;
  if (!sys::Look(d)) return false;
  const int letters = Letters(c.written);
  const auto size = static_cast<off_t>(d.info.size);
  if (showable && letters <= kMaxProbedLetters && !KnownToFold(d) &&
      (size > kLargeDirectory ||
       ((off_t{1} << letters) * kBytesPerSpelling <= size && !emu::Settled(d.version)))) {
    bool listed = true;
    const bool found = Probe(d, c, f, listed);
    if (listed) return found;
  }
  const emu::Listing* listing = emu::ListDirectory(d.path, d.version);
  if (listing != nullptr) return FromListing(*listing, d, c, wantStat, f);
  // A directory that may be searched but not read: the name as written, where it names
  // an entry, is all there is to go by.
  if (!showable || !StatEntry(d.path, c.written, f)) return false;
  f.name = c.written;
  return true;
}

}  // namespace

sys::DirectoryVersion VersionOf(const struct stat& st) {
  sys::DirectoryVersion v;
  v.volume = static_cast<uint64_t>(st.st_dev);
  v.index = static_cast<uint64_t>(st.st_ino);
  v.modified = {st.st_mtim.tv_sec, static_cast<uint32_t>(st.st_mtim.tv_nsec)};
  v.changed = {st.st_ctim.tv_sec, static_cast<uint32_t>(st.st_ctim.tv_nsec)};
  return v;
}

sys::FileInfo InfoOf(const struct stat& st) {
  sys::FileInfo info;
  using Kind = sys::FileInfo::Kind;
  if (S_ISREG(st.st_mode)) {
    info.kind = Kind::File;
  } else if (S_ISDIR(st.st_mode)) {
    info.kind = Kind::Directory;
  } else if (S_ISFIFO(st.st_mode)) {
    info.kind = Kind::Fifo;
  } else if (S_ISSOCK(st.st_mode)) {
    info.kind = Kind::Socket;
  } else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
    info.kind = Kind::Device;
  }
  info.readOnly = (st.st_mode & S_IWUSR) == 0;  // the owner's write bit, whoever runs the tool
  info.size = static_cast<uint64_t>(st.st_size);
  info.modified = {st.st_mtim.tv_sec, static_cast<uint32_t>(st.st_mtim.tv_nsec)};
  info.accessed = {st.st_atim.tv_sec, static_cast<uint32_t>(st.st_atim.tv_nsec)};
  info.volume = static_cast<uint64_t>(st.st_dev);
  info.index = static_cast<uint64_t>(st.st_ino);
  return info;
}

std::string Join(const std::string& dir, const std::string& name) {
  return dir == "/" ? "/" + name : dir + "/" + name;
}

}  // namespace lnx

namespace sys {

bool Begin(const emu::DosPath& p, Place& d) {
  if (p.drive != 0 && p.drive != 'C') return false;  // the host has one drive
  d.path = p.absolute ? "/" : lnx::Cwd();
  return !d.path.empty();
}

bool Up(Place& d) {
  if (d.path == "/") return false;
  lnx::Pop(d.path);
  d.known = false;
  return true;
}

bool Into(Place& d, const emu::Component& c) {
  std::string name;
  if (const struct stat* kept = lnx::KeptStep(d.path, c.written, name)) {
    d.path = lnx::Join(d.path, name);
    // The step says where the walk goes; how the directory it reaches is now, only its own
    // watch can tell (a mount's root, a directory the limit of watches refused, has none):
    // else its version is asked anew, for the rule of time.
    if (lnx::Watched(d.path)) {
      lnx::Know(d, *kept);
    } else {
      d.known = false;
    }
    return true;
  }
  // Watched before the look: a change after it is an event.
  const bool watched = lnx::WatchTo(d.path);
  lnx::Found f;
  if (!lnx::FindEntry(d, c, true, true, f) || !S_ISDIR(f.st.st_mode)) return false;
  const std::string from = std::move(d.path);
  d.path = lnx::Join(from, f.name);
  lnx::Know(d, f.st);
  // A link is not kept: what it names can change with no event here.
  struct stat entry {};
  if (watched && lstat(d.path.c_str(), &entry) == 0 && S_ISDIR(entry.st_mode) && entry.st_dev == f.st.st_dev &&
      entry.st_ino == f.st.st_ino) {
    lnx::KeepStep(from, c.written, f.name, f.st);
  }
  return true;
}

bool Look(Place& d) {
  struct stat st {};
  if (!d.known && stat(d.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) lnx::Know(d, st);
  return d.known;
}

void Find(Place& d, const emu::Component& last, bool wantInfo, Target& t) {
  lnx::Found f;
  if (lnx::FindEntry(d, last, false, wantInfo, f)) {
    t.exists = true;
    t.name = f.name;
    t.path = lnx::Join(d.path, f.name);
    if (f.stated) {
      t.info = lnx::InfoOf(f.st);
      t.infoKnown = true;
    } else {
      t.info.kind = f.kind;  // what the directory says; the rest is the open's to find
    }
  } else {
    t.name = last.written;
    t.path = lnx::Join(d.path, t.name);
  }
}

bool Identify(const Target& t, FileInfo& info) {
  if (t.infoKnown) {
    info = t.info;
    return true;
  }
  if (lnx::KeptIdentity(t.dir, t.path, info)) return true;
  struct stat st {};
  if (lnx::Watched(t.dir)) {
    // Watched before the look; only a plain file is kept, never a link.
    if (lstat(t.path.c_str(), &st) != 0) return false;
    if (S_ISREG(st.st_mode)) {
      info = lnx::InfoOf(st);
      lnx::KeepIdentity(t.dir, t.path, info);
      return true;
    }
  }
  if (stat(t.path.c_str(), &st) != 0) return false;
  info = lnx::InfoOf(st);
  return true;
}

void ResetSystem() {
  lnx::Cwd() = lnx::CurrentDirectory();
  lnx::g_probed.clear();
  lnx::g_caseRules.clear();
  lnx::ResetWatches();
  lnx::ResetWrites();
}

}  // namespace sys
