// The steps of the emulation's walk over a DOS path, on the Linux tree: one drive C: whose
// root is /, the working directory as its current directory, and the case and 8.3 rules
// that let DOS names find host names.
// A path costs one stat per directory it passes through (which also validates that
// directory's kept listing) and one for the file itself where its details are wanted;
// where the directories are watched (linux_watch.cpp), the steps and the identities of
// plain files are kept from one call to the next until an event says their name changed.
// What file a name is (its identity, its details) is always a stat's answer, never a
// listing's. The case spellings of a name are tried in linux_probe.cpp.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/emulation/dos_names.h"
#include "platform/emulation/listing.h"
#include "platform/linux/linux_probe.h"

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

void Know(Dir& d, const struct stat& st) {
  d.known = true;
  d.info = InfoOf(st);
  d.version = VersionOf(st);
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
  if (!lookThrough) return true;
  if (listing.watched && e->kind == sys::FileInfo::Kind::File) {
    // A plain file when the directory was read or last changed: looked at without following,
    // which is the same look unless it has become a link since, and then also names the file
    // whose identity is kept.
    const std::string path = Join(d.path, f.name);
    f.stated = lstat(path.c_str(), &f.st) == 0;
    if (!f.stated) return false;
    if (S_ISREG(f.st.st_mode)) {
      KeepIdentity(d.path, path, InfoOf(f.st));
      return true;
    }
    ForgetIdentity(path);  // no plain file now, whatever was kept of it
  }
  return StatEntry(d.path, f.name, f);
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

bool StatEntry(const std::string& dir, const std::string& name, Found& f) {
  f.stated = stat(Join(dir, name).c_str(), &f.st) == 0;
  return f.stated;
}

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
  lnx::ResetProbes();
  lnx::ResetWatches();
  lnx::ResetWrites();
  lnx::ResetLinking();
}

}  // namespace sys