// The files being created on Linux, each written aside from its name until it is whole and
// then put under the name in one step, never over a file another program put there
// meanwhile; a signal removes those still being written.
#include <fcntl.h>
#include <limits.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/emulation/critical.h"
#include "platform/emulation/handles.h"
#include "platform/linux/linux_internal.h"

namespace lnx {
namespace {

// The files that creates made and that have not taken their names yet (linux_internal.h).
Writing g_writing[emu::kMaxHandles];
Writing g_aside;    // the one the emulation set aside
Writing g_nowhere;  // for a handle out of range

constexpr char kTempMark[] = ".prjdup-";

// Whether unnamed files can be given a name later: through /proc/self/fd.
bool CanLinkUnnamed() {
  static const bool can = access("/proc/self/fd", X_OK) == 0;
  return can && (emu::g_testHooks == nullptr || emu::g_testHooks->UnnamedFiles());
}

// A fresh temporary name beside target: a dot, the name, the mark and 8 digits, from a
// random start once per process (the names are taken exclusively, so a guessed one only
// costs another try).
bool TempName(const char* target, char* out) {
  static uint32_t next = [] {
    uint32_t seed = 0;
    if (getrandom(&seed, sizeof seed, GRND_NONBLOCK) != sizeof seed) {
      seed = static_cast<uint32_t>(getpid()) * 2654435761u ^ static_cast<uint32_t>(time(nullptr));
    }
    return seed;
  }();
  const uint32_t random = next;
  next = next * 1664525u + 1013904223u;
  const char* slash = strrchr(target, '/');
  const int dirLength = slash == nullptr ? 0 : static_cast<int>(slash - target + 1);
  const int n = snprintf(out, PATH_MAX, "%.*s.%s%s%08x", dirLength, target, target + dirLength, kTempMark,
                         static_cast<unsigned>(random));
  return n > 0 && n < PATH_MAX;
}

// Whether the name still holds what it held at the create: nothing, or the file the new
// one replaces (or nothing any more, which loses nothing). A file that another program put
// there meanwhile is not taken from it.
bool NameHoldsWhatItHeld(const Writing& w) {
  struct stat now {};
  if (lstat(w.target, &now) != 0) return errno == ENOENT;
  if (w.replaces && now.st_dev == w.oldDevice && now.st_ino == w.oldInode) return true;
  errno = EEXIST;
  return false;
}

// Moves a temporary name to a name that held nothing, unless something has taken it since.
bool MoveToFreeName(const char* temp, const char* target) {
  if (renameat2(AT_FDCWD, temp, AT_FDCWD, target, RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system that cannot rename so: a link, which never replaces, then the
  // temporary name goes; one without links either is asked just before the rename.
  if (link(temp, target) == 0) {
    unlink(temp);
    return true;
  }
  if (errno == EEXIST) return false;
  struct stat now {};
  if (lstat(target, &now) == 0 || errno != ENOENT) {
    errno = EEXIST;
    return false;
  }
  return rename(temp, target) == 0;
}

// Puts a file written aside under its name, in one step: an unnamed file is linked
// straight to a name that holds nothing, else to a temporary name first; the temporary
// name is then moved to a free name without replacing what may have come there, or renamed
// over the file the name holds once it is seen still to hold it.
bool Place(Writing& w) {
  if (w.inPlace) return true;
  if (w.temp[0] == 0) {
    char proc[32];
    snprintf(proc, sizeof proc, "/proc/self/fd/%d", w.fd);
    if (!w.replaces) return linkat(AT_FDCWD, proc, AT_FDCWD, w.target, AT_SYMLINK_FOLLOW) == 0;
    for (int attempt = 0;; ++attempt) {
      char temp[PATH_MAX];
      if (attempt == 64 || !TempName(w.target, temp)) return false;
      std::memcpy(w.temp, temp, sizeof temp);
      if (linkat(AT_FDCWD, proc, AT_FDCWD, w.temp, AT_SYMLINK_FOLLOW) == 0) break;
      const int error = errno;
      w.temp[0] = 0;
      errno = error;
      if (error != EEXIST) return false;
    }
  }
  if (w.replaces ? NameHoldsWhatItHeld(w) && rename(w.temp, w.target) == 0 : MoveToFreeName(w.temp, w.target)) {
    w.temp[0] = 0;
    return true;
  }
  const int error = errno;
  unlink(w.temp);
  w.temp[0] = 0;
  errno = error;
  return false;
}

// A file written aside given up: its temporary name goes; the name keeps what it held.
void Drop(Writing& w) {
  if (w.active == 0) return;
  if (w.temp[0] != 0) {
    unlink(w.temp);
  } else if (w.inPlace) {
    unlink(w.target);  // a partial copy under the name, as a full disk leaves none
  }
  w.active = 0;
}

// Closes a file written aside, after putting it under its name when place says so.
sys::Status Finish(Writing& w, bool place, bool& placed) {
  placed = false;
  sys::Status status;
  if (place && w.active != 0) {
    placed = Place(w);
    // A copy that cannot take its name is no copy: the close fails as a device does when
    // it cannot write a directory entry, so the run reports it (a plain error of a close
    // goes unheard).
    if (!placed) {
      status = StatusOf(errno, true);
      if (status.critical < 0) status = sys::Status::Critical(dos::kCriticalWriteFault);
    }
  }
  if (!placed) Drop(w);
  if (w.fd >= 0) close(w.fd);
  Forget(w);
  return status;
}

}  // namespace

// The file a create writes into, aside from its name; -1 with errno when there is none.
int OpenAside(const sys::Target& t, Writing& w) {
  w.temp[0] = 0;
  if (CanLinkUnnamed()) {
    const int fd = open(t.dir.c_str(), O_TMPFILE | kOpenFlags, 0666);
    // A file system without unnamed files says so in one of these ways.
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
  }
  for (int attempt = 0; attempt < 64; ++attempt) {
    if (!TempName(w.target, w.temp)) {
      w.temp[0] = 0;
      errno = ENAMETOOLONG;
      return -1;
    }
    w.active = 1;  // from before the name exists, so that a signal finds it
    const int fd = open(w.temp, O_CREAT | O_EXCL | O_NOFOLLOW | kOpenFlags, 0666);
    if (fd >= 0) return fd;
    const int error = errno;
    w.active = 0;
    w.temp[0] = 0;
    errno = error;
    if (error != EEXIST) return -1;
  }
  return -1;
}

void Forget(Writing& w) {
  w.active = 0;
  w.fd = -1;
  w.temp[0] = 0;
}

Writing& Slot(int handle) {
  return handle >= 0 && handle < emu::kMaxHandles ? g_writing[handle] : g_nowhere;
}

void RemovePartialFiles() {
  for (Writing& w : g_writing) Drop(w);
  Drop(g_aside);
}

}  // namespace lnx

namespace sys {

Status PlaceFile(int handle, Native native, bool& placed) {
  // Written out first. A file that lost bytes its writes were told had reached it holds
  // less than they said: it never takes the name, which keeps what it held.
  bool lost = false;
  const Status written = lnx::StopWriting(lnx::Fd(native), lost);
  lnx::Writing& w = lnx::Slot(handle);
  if (w.fd != lnx::Fd(native)) {
    close(lnx::Fd(native));
    placed = false;
    return written;
  }
  const Status status = lnx::Finish(w, !lost, placed);
  return written.Ok() ? status : written;
}

Status SetAsideFile(int handle, Native native) {
  bool lost = false;
  const Status written = lnx::StopWriting(lnx::Fd(native), lost);
  lnx::Writing& w = lnx::Slot(handle);
  bool placed = false;
  (void)lnx::Finish(lnx::g_aside, true, placed);  // one at a time
  if (lost) {
    // Less than its writes were told: never to take the name, so dropped at once.
    (void)lnx::Finish(w, false, placed);
    return written;
  }
  lnx::Writing& a = lnx::g_aside;
  a.fd = lnx::Fd(native);
  a.inPlace = w.inPlace;
  a.replaces = w.replaces;
  a.oldDevice = w.oldDevice;
  a.oldInode = w.oldInode;
  std::memcpy(a.target, w.target, sizeof a.target);
  std::memcpy(a.temp, w.temp, sizeof a.temp);
  a.active = 1;
  lnx::Forget(w);
  return written;
}

Status PlaceAside(bool& placed) {
  if (lnx::g_aside.fd < 0) {
    placed = false;
    return Status();
  }
  return lnx::Finish(lnx::g_aside, true, placed);
}

void DropAside() {
  bool placed = false;
  (void)lnx::Finish(lnx::g_aside, false, placed);
}

}  // namespace sys
