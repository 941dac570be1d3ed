// Directories the kernel keeps current. A directory is read once under an inotify watch
// set before the read, and every directory above it is watched too, from the root down,
// each before the one below it is opened: whatever later changes a name on the way, or an
// entry of the listing, is then an event. The events are taken at the emulation's check
// (sys::CatchUp, once per file step) and applied in order: names made or taken away go
// into the kept listing; a change to a name on the way drops what was kept below it (its
// walk step, its identity, the watches and listings under it); a watch's own end drops
// its directory; a queue that overflowed drops everything. So does any change of the
// mounts (/proc/self/mountinfo turns readable with POLLPRI), which no watch reports.
// Only file systems whose every change passes through this kernel are watched; on any
// other (FUSE, network file systems, overlays), where a watch cannot be had, or where
// descriptors are scarce (the inotify descriptor and mountinfo are held for the run), the
// listings keep their time rule and nothing else is kept.
#include <errno.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "platform/emulation/dos_names.h"
#include "platform/emulation/listing.h"
#include "platform/linux/linux_internal.h"

namespace lnx {
namespace {

// The kernel's own kinds of local file system, which report every change to their
// directories: anything else may change behind the kernel's back.
bool Reports(const struct statfs& fs) {
  switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC:  // ext2, ext3 and ext4 share it
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case RAMFS_MAGIC:
    case MSDOS_SUPER_MAGIC:
    case EXFAT_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
    case REISERFS_SUPER_MAGIC:
      return true;
    default:
      return false;  // FUSE, NFS, CIFS/SMB, 9p, ceph, overlayfs and every other
  }
}

// What changes a directory's names, or the directory itself. Nothing that happens to an
// entry's own inode (IN_ATTRIB, IN_MODIFY): nothing kept depends on it (a listing keeps
// names and kinds, an identity is a name's inode), and a watch for such events costs the
// kernel a pass over every entry of the directory in its cache, milliseconds in /tmp.
constexpr uint32_t kMask =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;
// Below this many descriptors a run could need every one of them itself.
constexpr rlim_t kFewestDescriptors = 64;

enum class State { Unknown, On, Off };
State g_state = State::Unknown;
volatile sig_atomic_t g_inotify = -1;  // closed by a signal's handler too
int g_mounts = -1;

struct Watch {
  int wd;
  dev_t device;
  ino_t inode;
};
std::map<std::string, Watch> g_watches;  // by the directory's path
std::map<int, std::string> g_paths;      // by watch
std::set<std::string> g_unwatchable;     // until the mounts change
bool g_noMoreWatches = false;            // the kernel's limit was met

// A step of a walk, by the directory it starts from and the name as written.
struct Step {
  std::string name;
  struct stat st;
};
std::map<std::string, Step> g_steps;  // key: directory, NUL, name as written
// Plain files' identities, by path.
std::map<std::string, sys::FileInfo> g_identities;

std::string StepKey(const std::string& dir, const std::string& written) {
  std::string key = dir;
  key.push_back('\0');
  key.append(written);
  return key;
}

std::string ParentOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

// Whether path is dir or lies under it.
bool Under(const std::string& path, const std::string& dir) {
  if (dir == "/") return true;
  return path.compare(0, dir.size(), dir) == 0 && (path.size() == dir.size() || path[dir.size()] == '/');
}

void Close() {
  const int fd = g_inotify;
  g_inotify = -1;
  if (fd >= 0) close(fd);
}

bool Start() {
  if (g_state != State::Unknown) return g_state == State::On;
  g_state = State::Off;
  if (emu::g_testHooks != nullptr && !emu::g_testHooks->UseWatches()) return false;
  struct rlimit limit {};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur < kFewestDescriptors) return false;
  g_mounts = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
  if (g_mounts < 0) return false;
  g_inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (g_inotify < 0) {
    close(g_mounts);
    g_mounts = -1;
    return false;
  }
  g_state = State::On;
  return true;
}

// Everything kept goes: the listings the watches kept current, the steps, the identities.
void DropAll() {
  for (const auto& [path, watch] : g_watches) emu::ForgetListing(path);
  g_watches.clear();
  g_paths.clear();
  g_steps.clear();
  g_identities.clear();
}

// What was kept of dir and below it (removed: the kernel has ended its watch itself).
void DropUnder(const std::string& dir, bool removed) {
  for (auto it = g_watches.lower_bound(dir); it != g_watches.end() && it->first.compare(0, dir.size(), dir) == 0;) {
    if (!Under(it->first, dir)) {
      ++it;
      continue;
    }
    if (!(removed && it->first == dir) && g_inotify >= 0) inotify_rm_watch(g_inotify, it->second.wd);
    emu::ForgetListing(it->first);
    g_paths.erase(it->second.wd);
    it = g_watches.erase(it);
  }
  for (auto it = g_steps.begin(); it != g_steps.end();) {
    const std::string from = it->first.substr(0, it->first.find('\0'));
    it = Under(from, dir) || Under(Join(from, it->second.name), dir) ? g_steps.erase(it) : std::next(it);
  }
  for (auto it = g_identities.begin(); it != g_identities.end();) {
    it = Under(it->first, dir) ? g_identities.erase(it) : std::next(it);
  }
}

// A name of dir was made, taken away or changed: what it named, or a name written so
// could now find, is no longer known.
void DropName(const std::string& dir, const char* name) {
  const std::string from = StepKey(dir, "");
  for (auto it = g_steps.lower_bound(from); it != g_steps.end() && it->first.compare(0, from.size(), from) == 0;) {
    it = strcasecmp(it->first.c_str() + from.size(), name) == 0 ? g_steps.erase(it) : std::next(it);
  }
  const std::string path = Join(dir, name);
  g_identities.erase(path);
  if (g_watches.count(path) != 0) DropUnder(path, false);
}

void Apply(const inotify_event& e) {
  const auto it = g_paths.find(e.wd);
  if (it == g_paths.end()) return;
  const std::string dir = it->second;  // a copy: dropping may erase it
  if ((e.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED)) != 0) {
    DropUnder(dir, (e.mask & IN_IGNORED) != 0);
    return;
  }
  if (e.len == 0) return;
  const char* name = e.name;
  DropName(dir, name);
  if ((e.mask & (IN_DELETE | IN_MOVED_FROM | IN_CREATE | IN_MOVED_TO)) == 0) return;
  char dos[13];
  if (!emu::DosNameOfEntry(name, dos)) return;  // no listing holds it
  // An event says that a name changed, not what it holds now: an exchange of two names
  // (RENAME_EXCHANGE) reports the name that still holds a file as moved away after it was
  // moved to, and events of one rename can be split between two reads. So the name is
  // asked now, and the listing holds what the directory holds.
  struct stat st {};
  if (fstatat(AT_FDCWD, Join(dir, name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    emu::WatchedEntryGone(dir, name);
    return;
  }
  emu::WatchedEntryMade(dir, name, S_ISDIR(st.st_mode) ? sys::FileInfo::Kind::Directory : sys::FileInfo::Kind::Other);
}

// The events queued so far, in order; false when the queue overflowed (or cannot be read).
bool Drain() {
  alignas(inotify_event) char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = read(g_inotify, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno == EAGAIN;
    for (ssize_t at = 0; at < got;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
      if ((e->mask & IN_Q_OVERFLOW) != 0) return false;
      Apply(*e);
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
    // A read that left room for more took all there was.
    if (static_cast<size_t>(got) + sizeof(inotify_event) + NAME_MAX + 1 <= sizeof buffer) return true;
  }
}

// Starts over: the watches gone, everything they kept with them. The descriptor stays
// (closing one that held watches waits for the kernel to end them: milliseconds); events
// still queued for the watches removed find no watch and are passed over.
void Restart() {
  for (const auto& [path, watch] : g_watches) inotify_rm_watch(g_inotify, watch.wd);
  DropAll();
  alignas(inotify_event) char buffer[64 * 1024];
  ssize_t got;
  while ((got = read(g_inotify, buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR)) {
  }
  if (got < 0 && errno != EAGAIN) {
    Close();  // a descriptor that cannot be read: a new one
    g_inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (g_inotify < 0) g_state = State::Off;
  }
}

// Watches the directory open at fd as path; false when its file system cannot be trusted
// to report or the kernel gives no watch.
// A directory not to be tried again (until the mounts change): each try costs calls.
void Unwatchable(const std::string& path) noexcept try {
  g_unwatchable.insert(path);
} catch (const std::bad_alloc&) {
}

bool WatchOpened(const std::string& path, int fd, const struct stat& st) {
  struct statfs fs {};
  struct stat entry {};
  // A link on the way is not watched: what it names can change with no event on the way.
  if (fstatfs(fd, &fs) != 0 || !Reports(fs) || lstat(path.c_str(), &entry) != 0 || !S_ISDIR(entry.st_mode) ||
      entry.st_dev != st.st_dev || entry.st_ino != st.st_ino) {
    Unwatchable(path);
    return false;
  }
  if (g_noMoreWatches) return false;
  char self[32];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  // IN_MASK_CREATE: a directory watched already (under another path: a bind mount) is not
  // taken again, since its events would name the other path.
  const int wd = inotify_add_watch(g_inotify, self, kMask | IN_MASK_CREATE);
  if (wd < 0) {
    if (errno == ENOSPC) {
      g_noMoreWatches = true;
    } else {
      Unwatchable(path);
    }
    return false;
  }
  try {
    g_paths[wd] = path;
    g_watches[path] = Watch{wd, st.st_dev, st.st_ino};
  } catch (const std::bad_alloc&) {
    inotify_rm_watch(g_inotify, wd);
    g_paths.erase(wd);
    return false;
  }
  return true;
}

// Watches dir and every directory above it, the upper ones first.
bool WatchChain(const std::string& dir) {
  if (g_watches.count(dir) != 0) return true;
  if (g_unwatchable.count(dir) != 0) return false;
  if (dir != "/" && !WatchChain(ParentOf(dir))) return false;
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT) Unwatchable(dir);  // one that comes to exist later may be watched
    return false;
  }
  struct stat st {};
  const bool watched = fstat(fd, &st) == 0 && WatchOpened(dir, fd, st);
  close(fd);
  return watched;
}

}  // namespace

bool Watched(const std::string& dir) { return g_state == State::On && g_watches.count(dir) != 0; }

bool WatchTo(const std::string& dir) { return Start() && WatchChain(dir); }

bool WatchBeforeOpen(const std::string& dir) {
  return Start() && g_unwatchable.count(dir) == 0 && (dir == "/" || WatchChain(ParentOf(dir)));
}

bool WatchOpenedDirectory(const std::string& dir, int fd, const sys::DirectoryVersion& version) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return false;
  if (version.index != 0 && (static_cast<uint64_t>(st.st_dev) != version.volume ||
                             static_cast<uint64_t>(st.st_ino) != version.index)) {
    return false;
  }
  const auto kept = g_watches.find(dir);
  if (kept != g_watches.end()) return kept->second.device == st.st_dev && kept->second.inode == st.st_ino;
  return WatchOpened(dir, fd, st);
}

const struct stat* KeptStep(const std::string& dir, const std::string& written, std::string& name) {
  if (!Watched(dir)) return nullptr;
  const auto it = g_steps.find(StepKey(dir, written));
  if (it == g_steps.end()) return nullptr;
  name = it->second.name;
  return &it->second.st;
}

void KeepStep(const std::string& dir, const std::string& written, const std::string& name,
              const struct stat& st) noexcept try {
  if (Watched(dir)) g_steps[StepKey(dir, written)] = Step{name, st};
} catch (const std::bad_alloc&) {
  g_steps.clear();
}

bool KeptIdentity(const std::string& dir, const std::string& path, sys::FileInfo& info) {
  if (!Watched(dir)) return false;
  const auto it = g_identities.find(path);
  if (it == g_identities.end()) return false;
  info = it->second;
  return true;
}

void KeepIdentity(const std::string& dir, const std::string& path, const sys::FileInfo& info) noexcept try {
  if (Watched(dir)) g_identities[path] = info;
} catch (const std::bad_alloc&) {
  g_identities.clear();
}

void EndWatches() {
  Close();
  if (g_mounts >= 0) close(g_mounts);
  g_mounts = -1;
}

void EndWatchesNow() {
  const int fd = g_inotify;
  g_inotify = -1;
  if (fd >= 0) close(fd);  // async-signal-safe
}

int WatchCount() { return static_cast<int>(g_watches.size()); }

void ResetWatches() {
  DropAll();
  EndWatches();
  g_unwatchable.clear();
  g_noMoreWatches = false;
  g_state = State::Unknown;
}

}  // namespace lnx

namespace sys {

void CatchUp() {
  using namespace lnx;
  if (g_state != State::On) return;
  pollfd fds[2] = {{g_inotify, POLLIN, 0}, {g_mounts, POLLPRI, 0}};
  if (poll(fds, 2, 0) <= 0) return;
  if ((fds[1].revents & (POLLPRI | POLLERR)) != 0) {
    // A mount anywhere may cover a step of any walk: start over.
    g_unwatchable.clear();
    g_noMoreWatches = false;
    Restart();
    return;
  }
  if ((fds[0].revents & POLLIN) != 0 && !Drain()) Restart();
}

}  // namespace sys
