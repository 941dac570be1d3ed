// The staged file on Linux: written aside from its name until it is whole, then committed
// under the name in one step, never over a file another program put there meanwhile; a
// failure or a signal removes only what it made.
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/emulation/critical.h"
#include "platform/linux/linux_internal.h"

namespace lnx {
namespace {

Staged g_staged[sys::kStagedSlots];

Staged* At(int slot) {
  return slot >= 0 && slot < sys::kStagedSlots && g_staged[slot].fd >= 0 ? &g_staged[slot] : nullptr;
}

// Whether unnamed files can be given a name later: through /proc/self/fd.
bool CanLinkUnnamed() {
  static const bool can = access("/proc/self/fd", X_OK) == 0;
  return can && (emu::g_testHooks == nullptr || emu::g_testHooks->UnnamedFiles());
}

// The file a stage writes into, aside from its name; -1 with errno when there is none.
int OpenAside(const sys::Target& t, Staged& s) {
  s.temp[0] = 0;
  if (CanLinkUnnamed()) {
    const int fd = open(t.dir.c_str(), O_TMPFILE | kOpenFlags, 0666);
    // A file system without unnamed files says so in one of these ways.
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
  }
  for (int attempt = 0; attempt < 64; ++attempt) {
    if (!RandomName(s.target, s.temp)) {
      s.temp[0] = 0;
      errno = ENAMETOOLONG;
      return -1;
    }
    const int fd = open(s.temp, O_CREAT | O_EXCL | O_NOFOLLOW | kOpenFlags, 0666);
    if (fd >= 0) return fd;
    const int error = errno;
    s.temp[0] = 0;
    errno = error;
    if (error != EEXIST) return -1;
  }
  return -1;
}


// The directory's descriptor closed, so that the file itself can be opened; false when
// there was none.
bool GiveUpDirectory(Staged& s) {
  if (s.dir < 0) return false;
  close(s.dir);
  s.dir = -1;
  return true;
}

// The file at path opened to be written in place and emptied, only while it is the file
// old (the one the stage looked at): another put there since is left as it is (EEXIST).
int OpenInPlace(const char* path, const struct stat& old) {
  const int fd = open(path, O_NOFOLLOW | kOpenFlags);
  if (fd < 0) return -1;
  struct stat now {};
  int error = 0;
  if (fstat(fd, &now) != 0) {
    error = errno;
  } else if (now.st_dev != old.st_dev || now.st_ino != old.st_ino) {
    error = EEXIST;
  } else if (ftruncate(fd, 0) != 0) {
    error = errno;
  }
  if (error == 0) return fd;
  close(fd);
  errno = error;
  return -1;
}

// What the stage made goes: its temporary name, or the partial copy written under the
// name, while the name still holds it, from the directory the stage found (never through a
// path another program has since made lead elsewhere: a link to the source's own directory,
// say). A partial copy that the directory will not let go is emptied, so that nothing like
// a copy stays. Safe in a signal handler.
void RemoveMade(const Staged& s) {
  if (s.temp[0] != 0) {
    (void)UnlinkIn(s.dir, s.temp, s.device, s.inode);
  } else if (s.inPlace && UnlinkIn(s.dir, s.target, s.device, s.inode) != 0) {
    // A partial copy under the name, as a full disk leaves none.
    (void)ftruncate(s.fd, 0);
  }
}

void Clear(Staged& s) {
  if (s.fd >= 0) close(s.fd);
  s.fd = -1;
  if (s.dir >= 0) close(s.dir);
  s.dir = -1;
  s.temp[0] = 0;
  s.writes = Writes();
  s.timed = false;
  s.fileSystem = -1;
}

// The copy's time once it has its name: a file system that stamps a rename on the file
// it moves (fusefat) has put the time of the commit there. Set again by the descriptor, so
// only on the file this stage made; a failure leaves the copy whole, with the time the file
// system gave it.
void KeepTimes(const Staged& s) {
  if (!s.timed) return;
  struct stat st {};
  if (fstat(s.fd, &st) != 0) return;
  if (st.st_mtim.tv_sec == s.times[1].tv_sec && st.st_mtim.tv_nsec == s.times[1].tv_nsec) return;
  (void)futimens(s.fd, s.times);
}

}  // namespace
}  // namespace lnx

namespace sys {

Status Stage(const Target& t, uint16_t attributes, uint64_t expected, int slot, Native& native, FileInfo& info) {
  if (slot < 0 || slot >= kStagedSlots) return Status::Error(emu::kTooManyOpenFiles);
  if (emu::g_testHooks != nullptr) emu::g_testHooks->CommitStep(0);
  struct stat old {};
  bool inPlace = false;
  // Without descriptors to spare, the directory goes by its path.
  const int dir = lnx::ManyDescriptors() ? open(t.dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC) : -1;
  const Status may = lnx::MayCreate(t, dir, old, inPlace);
  lnx::Staged& s = lnx::g_staged[slot];
  lnx::Clear(s);
  s.dir = dir;
  if (!may.Ok()) {
    lnx::Clear(s);
    return may;
  }
  if (t.path.size() >= sizeof s.target) {
    lnx::Clear(s);
    return Status::Error(emu::kPathNotFound);
  }
  lnx::SweepLeftovers(t.dir);
  std::memcpy(s.target, t.path.c_str(), t.path.size() + 1);
  s.inPlace = inPlace;
  s.replaces = t.exists;
  s.oldDevice = old.st_dev;
  s.oldInode = old.st_ino;
  int fd = inPlace ? -1 : lnx::OpenAside(t, s);
  // The copy's own file comes before the directory's descriptor, which is only a safeguard:
  // no copy fails for want of a descriptor the tool holds.
  if (fd < 0 && errno == EMFILE && lnx::GiveUpDirectory(s)) fd = lnx::OpenAside(t, s);
  // A file that has a temporary name, or will have one for its commit over the earlier
  // file, is held locked until the commit ends: another run's sweep of the directory then
  // knows that name for a live commit's (a kill lets the lock go). An unnamed file that
  // takes a free name has none to sweep.
  if (fd >= 0 && (s.temp[0] != 0 || s.replaces)) (void)flock(fd, LOCK_EX | LOCK_NB);
  if (fd < 0 && t.exists && (inPlace || errno == EACCES || errno == EPERM)) {
    // A directory that takes no new name (or no new file in this one's place), holding a
    // file the tool may write: written in place, as on DOS.
    s.temp[0] = 0;
    s.inPlace = inPlace = true;
    fd = lnx::OpenInPlace(t.path.c_str(), old);
    if (fd < 0 && errno == EMFILE && lnx::GiveUpDirectory(s)) fd = lnx::OpenInPlace(t.path.c_str(), old);
  }
  // A link put in the file's place since: ELOOP; another file: EEXIST. Refused, as above.
  if (fd < 0) {
    const int error = errno;
    lnx::Clear(s);
    return error == ELOOP || error == EEXIST ? Status::Error(emu::kAccessDenied) : lnx::StatusOf(error, true);
  }
  s.fd = fd;
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    const int error = errno;
    lnx::RemoveMade(s);
    lnx::Clear(s);
    return lnx::StatusOf(error, true);
  }
  s.device = st.st_dev;
  s.inode = st.st_ino;
  if (t.exists && !inPlace) {
    // The new file takes over what the old one was to others, as a file truncated in
    // place stays: its owner where the tool may give it, and its permissions.
    lnx::TakeOver(fd, old, st);
  } else if (!t.exists && (attributes & dos::kAttrReadOnly) != 0) {
    // Read-only only where the bits could be cleared: a file system that keeps no
    // permissions (vfat mounted with fixed ones) makes a file that is writable, and the
    // create says what it made, as a DOS create on a disk that drops the attribute would.
    lnx::MakeReadOnly(fd, st);
  }
  info = lnx::InfoOf(st);
  lnx::StartWriting(s, expected);
  native = fd;
  return Status();
}

Status WriteStaged(int slot, const uint8_t* bytes, size_t count, size_t& done, const Range* range) {
  lnx::Staged* s = lnx::At(slot);
  if (s == nullptr) return Status::Error(emu::kInvalidHandle);
  return lnx::Write(*s, bytes, count, done, range);
}

Status SettleStaged(int slot, bool stop) {
  lnx::Staged* s = lnx::At(slot);
  return s == nullptr ? Status() : lnx::Settle(*s, stop);
}

Status CloseStaged(int slot, bool& kept) {
  lnx::Staged* s = lnx::At(slot);
  kept = false;
  if (s == nullptr) return Status();
  bool lost = false;
  const Status written = lnx::StopWriting(*s, lost);
  kept = !lost;
  return written;
}

Status CommitStaged(int slot, bool& placed) {
  lnx::Staged* s = lnx::At(slot);
  placed = false;
  if (s == nullptr) return Status();
  // An unnamed file linked to a free name is never renamed, and the kernel's own file
  // systems leave a file's times as they are when it is linked.
  const bool timesStay = s->temp[0] == 0 && !s->replaces && !s->inPlace && lnx::KernelsOwn(s->fileSystem);
  placed = lnx::Place(*s);
  Status status;
  if (placed && !timesStay) lnx::KeepTimes(*s);
  if (!placed) {
    // A copy that cannot take its name is no copy: the close fails as a device does when
    // it cannot write a directory entry, so the run reports it (a plain error of a close
    // goes unheard).
    status = lnx::StatusOf(errno, true);
    if (status.critical < 0) status = Status::Critical(dos::kCriticalWriteFault);
    lnx::RemoveMade(*s);
  }
  lnx::Clear(*s);
  return status;
}

Status DiscardStaged(int slot, bool withTarget) {
  lnx::Staged* s = lnx::At(slot);
  if (s == nullptr) return Status();
  if (emu::g_testHooks != nullptr) emu::g_testHooks->CommitStep(4);
  lnx::RemoveMade(*s);
  Status status;
  // The name's earlier file, only while the name still holds it (a file another program
  // put there since is left to it), in the directory the stage found. Linux removes by
  // name only: between the look and the unlink a file put there would go, a window of two
  // system calls.
  if (withTarget && s->replaces && !s->inPlace) {
    const int error = lnx::UnlinkIn(s->dir, s->target, s->oldDevice, s->oldInode);
    if (error != 0) status = lnx::StatusOf(error, true);
  }
  lnx::Clear(*s);
  return status;
}

void DiscardStagedNow(int slot) {
  if (slot >= 0 && slot < kStagedSlots && lnx::g_staged[slot].fd >= 0) lnx::RemoveMade(lnx::g_staged[slot]);
}

}  // namespace sys

namespace lnx {

void NoteTimes(int fd, const timespec times[2]) {
  for (Staged& s : g_staged) {
    if (s.fd != fd || fd < 0) continue;
    s.timed = true;
    s.times[0] = times[0];
    s.times[1] = times[1];
  }
}

void ResetWrites() {
  for (Staged& s : g_staged) s.writes = Writes();
  ForgetSweeps();
}

}  // namespace lnx
