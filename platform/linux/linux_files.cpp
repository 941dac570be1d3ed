// The file calls on Linux: opens, creates (through the staged file of linux_staged.cpp),
// reads, writes, seeks, deletes, times and what a handle is.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/emulation/critical.h"
#include "platform/linux/linux_internal.h"

namespace lnx {
namespace {

uid_t Me() {
  static const uid_t me = geteuid();
  return me;
}

// Whether a sticky directory lets the tool put a new file in place of the one a name
// holds (a directory it may not write into refuses the new file itself).
bool Replaceable(const std::string& dir, const struct stat& old) {
  const uid_t me = Me();
  if (me == 0 || old.st_uid == me) return true;
  struct stat d {};
  return stat(dir.c_str(), &d) == 0 && ((d.st_mode & S_ISVTX) == 0 || d.st_uid == me);
}

// Whether the tool may write a file, as a create in place would have to: asked of the
// system unless it is the tool's own with its write bit set (a write-protected disk
// refuses the new file beside it just the same).
int MayWrite(const std::string& path, const struct stat& st) {
  const uid_t me = Me();
  if (me == 0 || (st.st_uid == me && (st.st_mode & S_IWUSR) != 0)) return 0;
  return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW);
}

}  // namespace
}  // namespace lnx

namespace sys {

Status OpenFile(const Target& t, int access, Native& native, bool& writeProtected, FileInfo& info) {
  // Non-blocking, so that a FIFO put in the file's place never keeps the open waiting.
  const int flags[] = {O_RDONLY, O_WRONLY, O_RDWR};
  // An open for writing does not go through a link, as a create does not.
  const int common = O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (access != dos::kOpenRead ? O_NOFOLLOW : 0);
  int fd = open(t.path.c_str(), flags[access] | common);
  if (fd < 0 && errno == ELOOP && access != dos::kOpenRead) return Status::Error(emu::kAccessDenied);
  writeProtected = false;
  if (fd < 0 && errno == EROFS) {
    // A write-protected disk opens; only a write to it fails.
    fd = open(t.path.c_str(), O_RDONLY | common);
    writeProtected = true;
  }
  if (fd < 0) return lnx::StatusOf(errno, false);
  // What the file is, its identity included, is what the open file says.
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    const int error = errno;
    close(fd);
    return lnx::StatusOf(error, false);
  }
  info = lnx::InfoOf(st);
  native = fd;
  return Status();
}

Status CreateFile(const Target& t, uint16_t attributes, int handle, Native& native, FileInfo& info) {
  struct stat old {};
  bool inPlace = false;
  if (t.exists) {
    // A link is not written through: the file it names may lie outside the destination.
    if (lstat(t.path.c_str(), &old) != 0 || !S_ISREG(old.st_mode)) return Status::Error(emu::kAccessDenied);
    // Refused where a create in place would be: a file the tool may not write, a disk
    // that is write-protected.
    if (lnx::MayWrite(t.path, old) != 0) return lnx::StatusOf(errno, true);
    inPlace = !lnx::Replaceable(t.dir, old);
  } else if (lstat(t.path.c_str(), &old) == 0) {
    return Status::Error(emu::kAccessDenied);  // a dangling link, say: the name is taken
  }
  lnx::Writing& w = lnx::Slot(handle);
  lnx::Forget(w);
  if (t.path.size() >= sizeof w.target) return Status::Error(emu::kPathNotFound);
  std::memcpy(w.target, t.path.c_str(), t.path.size() + 1);
  w.inPlace = inPlace;
  w.replaces = t.exists;
  w.oldDevice = old.st_dev;
  w.oldInode = old.st_ino;
  int fd = inPlace ? -1 : lnx::OpenAside(t, w);
  if (fd < 0 && t.exists && (inPlace || errno == EACCES || errno == EPERM)) {
    // A directory that takes no new name (or no new file in this one's place), holding a
    // file the tool may write: written in place, as on DOS.
    lnx::Forget(w);
    w.inPlace = inPlace = true;
    fd = open(t.path.c_str(), O_TRUNC | O_NOFOLLOW | lnx::kOpenFlags);
  }
  // A link put in the file's place since: ELOOP. Refused, as above.
  if (fd < 0) {
    lnx::Forget(w);
    return errno == ELOOP ? Status::Error(emu::kAccessDenied) : lnx::StatusOf(errno, true);
  }
  w.fd = fd;
  w.active = 1;
  struct stat st {};
  if (fstat(fd, &st) == 0) {
    if (t.exists && !inPlace) {
      // The new file takes over what the old one was to others, as a file truncated in
      // place stays: its owner where the tool may give it, and its permissions.
      if (st.st_uid != old.st_uid || st.st_gid != old.st_gid) (void)fchown(fd, old.st_uid, old.st_gid);
      if ((st.st_mode & 07777) != (old.st_mode & 0777) && fchmod(fd, old.st_mode & 0777) == 0) {
        st.st_mode = (st.st_mode & ~07777) | (old.st_mode & 0777);
      }
    } else if (!t.exists && (attributes & dos::kAttrReadOnly) != 0) {
      fchmod(fd, st.st_mode & ~(S_IWUSR | S_IWGRP | S_IWOTH));
      st.st_mode &= ~(S_IWUSR | S_IWGRP | S_IWOTH);
    }
    info = lnx::InfoOf(st);
    lnx::StartWriting(w);
  }
  native = fd;
  return Status();
}

Status CloseFile(int handle, Native native) {
  if (lnx::Slot(handle).active != 0 && lnx::Slot(handle).fd == lnx::Fd(native)) {
    bool placed = false;
    return PlaceFile(handle, native, placed);
  }
  Status status;
  if (lnx::Fd(native) > 2) {
    bool lost = false;
    status = lnx::StopWriting(lnx::Fd(native), lost);
    close(lnx::Fd(native));
  }
  return status;
}

Status ReadFile(Native native, uint8_t* bytes, size_t count, size_t& got) {
  const Status held = lnx::Settle(lnx::Fd(native), true);
  if (!held.Ok()) return held;
  if (emu::g_testHooks != nullptr) count = emu::g_testHooks->ReadLength(count);
  for (;;) {
    const ssize_t n = read(lnx::Fd(native), bytes, count);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return lnx::StatusOf(errno, false);
    got = static_cast<size_t>(n);
    return Status();
  }
}

Status WriteFile(Native native, const uint8_t* bytes, size_t count, size_t& done) {
  return lnx::Write(lnx::Fd(native), bytes, count, done);
}

Status TruncateFile(Native native) {
  const Status held = lnx::Settle(lnx::Fd(native), true);
  if (!held.Ok()) return held;
  const off_t here = lseek(lnx::Fd(native), 0, SEEK_CUR);
  if (here < 0 || ftruncate(lnx::Fd(native), here) != 0) return lnx::StatusOf(errno, true);
  return Status();
}

Status SeekFile(Native native, int64_t offset, int origin, int64_t& position) {
  const Status held = lnx::Settle(lnx::Fd(native), true);
  if (!held.Ok()) return held;
  const int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  const off_t at = lseek(lnx::Fd(native), offset, whence[origin]);
  if (at < 0) return lnx::StatusOf(errno, false);
  position = at;
  return Status();
}

Status DeleteFile(const Target& t) {
  if (unlink(t.path.c_str()) != 0) return lnx::StatusOf(errno, true);
  return Status();
}

Status FileTimeOf(Native native, ExactTime& time) {
  const Status held = lnx::Settle(lnx::Fd(native), false);
  if (!held.Ok()) return held;
  struct stat st {};
  if (fstat(lnx::Fd(native), &st) != 0) return lnx::StatusOf(errno, false);
  time = lnx::InfoOf(st).modified;
  return Status();
}

Status SetFileTime(Native native, const ExactTime& time) {
  // After the last write-out and after the reservation is given back: both change the
  // file's time.
  const Status held = lnx::Settle(lnx::Fd(native), false);
  if (!held.Ok()) return held;
  timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(time.seconds);
  times[1].tv_nsec = time.nanoseconds;
  if (futimens(lnx::Fd(native), times) != 0) return lnx::StatusOf(errno, true);
  return Status();
}

uint16_t DeviceInformation(Native native, const FileInfo* info) {
  using Kind = FileInfo::Kind;
  const int fd = lnx::Fd(native);
  if (info != nullptr && info->kind == Kind::File) return dos::kFileOnDriveC;
  if (isatty(fd)) return dos::kConsoleInformation;
  if (info != nullptr) return dos::kOtherDeviceInformation;  // a FIFO or a device opened by name
  // Pipes on the standard handles count as redirection to a file.
  struct stat st {};
  const bool file = fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode));
  return file ? dos::kFileOnDriveC : dos::kOtherDeviceInformation;
}

Native StandardStream(int handle) { return handle; }

}  // namespace sys
