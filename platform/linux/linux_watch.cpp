// Directories the kernel keeps current. A directory is read once under an inotify watch
// set before the read, and every directory above it is watched too, from the root down,
// each before the one below it is opened: whatever later changes a name on the way, or an
// entry of the listing, is then an event. The events are taken at the emulation's check
// (sys::CatchUp, once per file step: linux_events.cpp) and applied in order: names made
// or taken away go into the kept listing; a change to a name on the way drops what was
// kept below it (its walk step, its identity, the watches and listings under it); a
// watch's own end drops its directory; a queue that overflowed drops everything. So does
// any change of the mounts (/proc/self/mountinfo turns readable with POLLPRI), which no
// watch reports.
// Only file systems whose every change passes through this kernel are watched; on any
// other (FUSE, network file systems, overlays), where a watch cannot be had, or where
// descriptors are scarce (the inotify descriptor and mountinfo are held for the run), the
// listings keep their time rule and nothing else is kept.
#include <errno.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <new>
#include <set>
#include <string>

#include "platform/linux/linux_watch.h"

namespace lnx {

State g_state = State::Unknown;
volatile sig_atomic_t g_inotify = -1;  // closed by a signal's handler too
int g_mounts = -1;

std::map<std::string, Watch> g_watches;  // by the directory's path
std::map<int, std::string> g_paths;      // by watch
std::set<std::string> g_unwatchable;     // until the mounts change
bool g_noMoreWatches = false;            // the kernel's limit was met

void Close() {
  const int fd = g_inotify;
  g_inotify = -1;
  if (fd >= 0) close(fd);
}

namespace {

// The kinds of file system of the devices asked so far (until the mounts change).
std::map<dev_t, long> g_fileSystems;

}  // namespace

// The kernel's own kinds of local file system, which report every change to their
// directories: anything else may change behind the kernel's back.
bool KernelsOwn(long type) {
  switch (static_cast<unsigned long>(type)) {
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

long FileSystemOf(int fd, dev_t device) {
  if (g_state == State::On) {
    const auto kept = g_fileSystems.find(device);
    if (kept != g_fileSystems.end()) return kept->second;
  }
  struct statfs fs {};
  if (fstatfs(fd, &fs) != 0) return -1;
  const long type = static_cast<long>(fs.f_type);
  if (g_state == State::On) {
    try {
      g_fileSystems[device] = type;
    } catch (const std::bad_alloc&) {
    }
  }
  return type;
}

void ForgetFileSystems() { g_fileSystems.clear(); }

namespace {

// What changes a directory's names, or the directory itself. Nothing that happens to an
// entry's own inode (IN_ATTRIB, IN_MODIFY): nothing kept depends on it (a listing keeps
// names and kinds, an identity is a name's inode), and a watch for such events costs the
// kernel a pass over every entry of the directory in its cache, milliseconds in /tmp.
constexpr uint32_t kMask =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;
// Below this many descriptors a run could need every one of them itself.
constexpr rlim_t kFewestDescriptors = 64;

std::string ParentOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

bool Start() {
  if (g_state != State::Unknown) return g_state == State::On;
  g_state = State::Off;
  if (emu::g_testHooks != nullptr && !emu::g_testHooks->UseWatches()) return false;
  if (!ManyDescriptors()) return false;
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

// Watches the directory open at fd as path; false when its file system cannot be trusted
// to report or the kernel gives no watch.
// A directory not to be tried again (until the mounts change): each try costs calls.
void Unwatchable(const std::string& path) noexcept try {
  g_unwatchable.insert(path);
} catch (const std::bad_alloc&) {
}

bool WatchOpened(const std::string& path, int fd, const struct stat& st) {
  struct stat entry {};
  // A link on the way is not watched: what it names can change with no event on the way.
  if (!KernelsOwn(FileSystemOf(fd, st.st_dev)) || lstat(path.c_str(), &entry) != 0 || !S_ISDIR(entry.st_mode) ||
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

namespace {
int g_manyDescriptors = -1;  // asked once a run (-1: not yet)
}  // namespace

bool ManyDescriptors() {
  if (g_manyDescriptors < 0) {
    struct rlimit limit {};
    g_manyDescriptors = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur >= kFewestDescriptors ? 1 : 0;
  }
  return g_manyDescriptors == 1;
}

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

namespace {

// The child that ends the watches shares the tool's memory, which a fork would copy (some
// 0.1 ms), and uses none of it but a stack of its own, never freed (a second end, in the
// tests, must not take the stack of a child still waiting): it makes raw system calls
// only, and what they may leave in errno the ending tool no longer reads.
constexpr size_t kEnderStack = 16384;

int EndInChild(void* descriptor) {
  const auto fd = static_cast<unsigned>(reinterpret_cast<uintptr_t>(descriptor));
  (void)syscall(SYS_chdir, "/");
  if (fd > 0) (void)syscall(SYS_close_range, 0u, fd - 1, 0u);
  (void)syscall(SYS_close_range, fd + 1, ~0u, 0u);
  (void)syscall(SYS_close, fd);
  return 0;
}

}  // namespace

void EndWatches() {
  const int fd = g_inotify;
  g_inotify = -1;
  if (fd >= 0 && !g_watches.empty()) {
    // The close of a descriptor that holds watches waits for the kernel to end them, a
    // grace period of its own (often 10 ms and more, whatever the run did): a child that
    // holds nothing else closes it in its own time, so the tool's end waits for none of
    // it. It is made with every signal blocked, so that it never runs a handler of the
    // tool's (they would discard what the tool made), keeps no stream open (a pipe's
    // reader would wait for it) and leaves the working directory (an unmount right after
    // the run would find it busy).
    sigset_t all, before;
    sigfillset(&all);
    void* stack = mmap(nullptr, kEnderStack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack != MAP_FAILED && pthread_sigmask(SIG_SETMASK, &all, &before) == 0) {
      (void)clone(EndInChild, static_cast<char*>(stack) + kEnderStack, CLONE_VM | SIGCHLD,
                  reinterpret_cast<void*>(static_cast<uintptr_t>(fd)));
      pthread_sigmask(SIG_SETMASK, &before, nullptr);
    }
  }
  if (fd >= 0) close(fd);  // the tool's own copy; without a child, the wait is the tool's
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
  g_manyDescriptors = -1;
  DropAll();
  Close();
  if (g_mounts >= 0) close(g_mounts);
  g_mounts = -1;
  g_unwatchable.clear();
  g_noMoreWatches = false;
  g_state = State::Unknown;
}

}  // namespace lnx
