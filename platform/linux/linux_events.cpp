// What the watches keep (the steps of walks out of a watched directory, plain files'
// identities) and the events that drop it: taken at the emulation's check and applied in
// order; a queue that overflowed, or a change of the mounts, starts over (linux_watch.cpp
// watches the directories).
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <strings.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iterator>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "platform/emulation/dos_names.h"
#include "platform/emulation/listing.h"
#include "platform/linux/linux_watch.h"

namespace lnx {
namespace {

// A change the tool itself has just made to a name of a watched directory, since the last
// read of the events: a file it linked there (with its identity), or a name it removed.
struct OwnChange {
  std::string dir, name;
  bool made;
  sys::FileInfo info;
};
std::vector<OwnChange> g_own;

// The tool's own change that an event reports, when it can be nothing else: the change
// was made (so the name held nothing, or no longer held anything, as it returned), its
// event is the first about the name since, and the queue, read to its end, holds no other
// about the name: any later change to the name would be another event behind it.
const OwnChange* OwnChangeOf(const inotify_event& e, const std::string& dir, const char* queue, ssize_t size) {
  const uint32_t kind = e.mask & (IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO);
  for (const OwnChange& own : g_own) {
    if (own.dir != dir || own.name != e.name || kind != (own.made ? IN_CREATE : IN_DELETE)) continue;
    int about = 0;
    for (ssize_t at = 0; at < size;) {
      const auto* other = reinterpret_cast<const inotify_event*>(queue + at);
      const auto watched = g_paths.find(other->wd);
      if (other->len != 0 && watched != g_paths.end() && watched->second == dir && own.name == other->name) ++about;
      at += static_cast<ssize_t>(sizeof(inotify_event) + other->len);
    }
    return about == 1 ? &own : nullptr;
  }
  return nullptr;
}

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

// Whether path is dir or lies under it.
bool Under(const std::string& path, const std::string& dir) {
  if (dir == "/") return true;
  return path.compare(0, dir.size(), dir) == 0 && (path.size() == dir.size() || path[dir.size()] == '/');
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

// queue (size bytes): the events read with it, when they are all there were, else null.
void Apply(const inotify_event& e, const char* queue, ssize_t size) {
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
  // A directory watched only as a step of the way keeps no listing to change.
  if (!emu::DosNameOfEntry(name, dos) || emu::WatchedListing(dir) == nullptr) return;
  const std::string path = Join(dir, name);
  // The tool's own link or delete, which nothing followed, is what it did.
  if (const OwnChange* own = queue != nullptr ? OwnChangeOf(e, dir, queue, size) : nullptr) {
    if (!own->made) {
      emu::WatchedEntryGone(dir, name);
      return;
    }
    emu::WatchedEntryMade(dir, name, sys::FileInfo::Kind::File);
    KeepIdentity(dir, path, own->info);
    return;
  }
  // Any other event says that a name changed, not what it holds now: an exchange of two
  // names (RENAME_EXCHANGE) reports the name that still holds a file as moved away after it
  // was moved to, and events of one rename can be split between two reads. So the name is
  // asked now, and the listing holds what the directory holds.
  struct stat st {};
  if (fstatat(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    emu::WatchedEntryGone(dir, name);
    return;
  }
  const sys::FileInfo info = InfoOf(st);
  emu::WatchedEntryMade(dir, name, info.kind);  // a link is Other: looked through when used
  // That look is the file the name holds now: a plain file's identity is kept, as a walk's.
  if (S_ISREG(st.st_mode)) KeepIdentity(dir, path, info);
}

// The events queued so far, in order; false when the queue overflowed (or cannot be read).
bool Drain() {
  alignas(inotify_event) char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = read(g_inotify, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      g_own.clear();
      return errno == EAGAIN;
    }
    // A read that left room for more took all there was.
    const bool whole = static_cast<size_t>(got) + sizeof(inotify_event) + NAME_MAX + 1 <= sizeof buffer;
    for (ssize_t at = 0; at < got;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
      if ((e->mask & IN_Q_OVERFLOW) != 0) {
        g_own.clear();
        return false;
      }
      Apply(*e, whole && !g_own.empty() ? buffer : nullptr, got);
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
    g_own.clear();  // what the read did not report as the tool's is asked as anyone's
    if (whole) return true;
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

}  // namespace

// Everything kept goes: the listings the watches kept current, the steps, the identities.
void DropAll() {
  for (const auto& [path, watch] : g_watches) emu::ForgetListing(path);
  g_watches.clear();
  g_paths.clear();
  g_steps.clear();
  g_identities.clear();
  g_own.clear();
  ForgetFileSystems();
}

void NoteOwnChange(const std::string& path, const sys::FileInfo* made) noexcept try {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return;
  const std::string dir = slash == 0 ? "/" : path.substr(0, slash);
  if (!Watched(dir) || emu::WatchedListing(dir) == nullptr) return;
  g_own.push_back(OwnChange{dir, path.substr(slash + 1), made != nullptr, made != nullptr ? *made : sys::FileInfo()});
} catch (const std::bad_alloc&) {
  g_own.clear();  // every event is then asked, as anyone's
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

void ForgetIdentity(const std::string& path) noexcept { g_identities.erase(path); }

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