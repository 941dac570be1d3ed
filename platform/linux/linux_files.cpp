// The file calls on Linux, host errors as a FAT disk would give them, directory listings,
// local time, and the files being created, written aside from their names until they are
// whole, which a signal removes.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#include "platform/emulation/critical.h"
#include "platform/emulation/handles.h"
#include "platform/emulation/listing.h"
#include "platform/linux/linux_internal.h"

namespace lnx {
namespace {

int Fd(sys::Native native) { return static_cast<int>(native); }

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

uid_t Me() {
  static const uid_t me = geteuid();
  return me;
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

constexpr int kOpenFlags = O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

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

void Forget(Writing& w) {
  w.active = 0;
  w.fd = -1;
  w.temp[0] = 0;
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

Writing& Slot(int handle) {
  return handle >= 0 && handle < emu::kMaxHandles ? g_writing[handle] : g_nowhere;
}

// Host errors as a FAT disk would give them; device-level failures are critical errors.
sys::Status StatusOf(int error, bool write) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return sys::Status::Error(emu::kPathNotFound);
    case EMFILE:
    case ENFILE:
      return sys::Status::Error(emu::kTooManyOpenFiles);
    case EROFS:
      return sys::Status::Critical(dos::kCriticalWriteProtected);
    case EIO:
      return sys::Status::Critical(write ? dos::kCriticalWriteFault : dos::kCriticalReadFault);
    case ENXIO:
    case ENODEV:
      return sys::Status::Critical(dos::kCriticalNotReady);
    default:
      return sys::Status::Error(emu::kAccessDenied);
  }
}

void RemovePartialFiles() {
  for (Writing& w : g_writing) Drop(w);
  Drop(g_aside);
}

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

bool VersionOf(const std::string& dir, DirectoryVersion& version) {
  struct stat st {};
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  version = lnx::VersionOf(st);
  return true;
}

bool ChangeClock(ExactTime& now) {
  // The coarse clock is the one the kernel stamps changes with.
  timespec clock{};
  if (clock_gettime(CLOCK_REALTIME_COARSE, &clock) != 0) return false;
  constexpr int64_t kSecond = 1000000000;
  const int64_t ahead = emu::g_testHooks != nullptr ? emu::g_testHooks->ClockAhead() : 0;
  int64_t nanoseconds = clock.tv_nsec + ahead % kSecond;
  now.seconds = clock.tv_sec + ahead / kSecond + (nanoseconds < 0 ? -1 : nanoseconds >= kSecond ? 1 : 0);
  now.nanoseconds = static_cast<uint32_t>((nanoseconds + kSecond) % kSecond);
  return true;
}

bool ReadDirectory(const std::string& dir, emu::Listing& listing) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  // Large reads: a directory of 20,000 entries in a few calls rather than dozens.
  constexpr size_t kRead = 256 * 1024;
  const std::unique_ptr<char[]> buffer(new char[kRead]);
  using Kind = FileInfo::Kind;
  for (;;) {
    const ssize_t got = getdents64(fd, buffer.get(), kRead);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      close(fd);
      return false;
    }
    if (got == 0) break;
    for (ssize_t at = 0; at < got;) {
      const auto* e = reinterpret_cast<const dirent64*>(buffer.get() + at);
      const Kind kind = e->d_type == DT_REG   ? Kind::File
                        : e->d_type == DT_DIR  ? Kind::Directory
                        : e->d_type == DT_FIFO ? Kind::Fifo
                        : e->d_type == DT_SOCK ? Kind::Socket
                        : e->d_type == DT_CHR || e->d_type == DT_BLK ? Kind::Device
                                                                     : Kind::Other;
      char dos[13];
      if (emu::DosNameOfEntry(e->d_name, dos)) listing.Add(dos, e->d_name, kind);
      at += e->d_reclen;
    }
  }
  close(fd);
  return true;
}

// One entry's details, where its directory cannot be opened to ask them all at once.
static bool EntryInfo(const std::string& dir, std::string_view name, FileInfo& info) {
  // The path in a buffer of its own: no allocation per entry.
  char path[PATH_MAX];
  if (dir.size() + 1 + name.size() >= sizeof path) return false;
  size_t n = dir.size();
  std::memcpy(path, dir.data(), n);
  if (dir != "/") path[n++] = '/';
  std::memcpy(path + n, name.data(), name.size());
  path[n + name.size()] = 0;
  struct stat st {};
  if (stat(path, &st) != 0) return false;
  info = lnx::InfoOf(st);
  return true;
}

void EntriesInfo(const std::string& dir, const std::string_view* names, size_t count, FileInfo* infos,
                 bool* present) {
  // Relative to the directory, opened for this call only: shorter for the kernel than
  // whole paths; a large batch shared among the processors the tool may use.
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const auto statRange = [&](size_t from, size_t to) {
    char name[NAME_MAX + 1];
    for (size_t i = from; i < to; ++i) {
      if (fd < 0) {
        present[i] = EntryInfo(dir, names[i], infos[i]);
        continue;
      }
      const size_t n = std::min<size_t>(names[i].size(), NAME_MAX);
      std::memcpy(name, names[i].data(), n);
      name[n] = 0;
      struct stat st {};
      present[i] = fstatat(fd, name, &st, 0) == 0;
      if (present[i]) infos[i] = lnx::InfoOf(st);
    }
  };
  lnx::InParallel(count, statRange);
  if (fd >= 0) close(fd);
}

emu::CalendarTime LocalTimeOf(const ExactTime& time) {
  // The zone's offset from UTC, taken once per quarter hour of UTC met rather than once per
  // file: when it is the same at both ends of the quarter hour, it is the same throughout
  // (zones change at most once in so short a time).
  static int64_t cachedQuarter = INT64_MIN;
  static long cachedOffset = 0;
  static bool uniform = false;
  const int64_t quarter = time.seconds >= 0 ? time.seconds / 900 : (time.seconds - 899) / 900;
  const auto offsetAt = [](int64_t seconds) {
    tm local{};
    const time_t t = static_cast<time_t>(seconds);
    localtime_r(&t, &local);
    return local.tm_gmtoff;
  };
  long offset;
  if (quarter == cachedQuarter && uniform) {
    offset = cachedOffset;
  } else {
    offset = offsetAt(time.seconds);
    cachedQuarter = quarter;
    cachedOffset = offset;
    uniform = offsetAt(quarter * 900) == offset && offsetAt(quarter * 900 + 899) == offset;
  }
  // The calendar date of a day count (days since 1970-01-01), by the proleptic Gregorian
  // rules (Howard Hinnant's civil_from_days).
  const int64_t local = time.seconds + offset;
  int64_t days = local >= 0 ? local / 86400 : (local - 86399) / 86400;
  const int64_t secondOfDay = local - days * 86400;
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t dayOfEra = days - era * 146097;
  const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t mp = (5 * dayOfYear + 2) / 153;
  emu::CalendarTime when;
  when.day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
  when.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  when.year = static_cast<int>(yearOfEra + era * 400 + (when.month <= 2 ? 1 : 0));
  when.hour = static_cast<int>(secondOfDay / 3600);
  when.minute = static_cast<int>(secondOfDay / 60 % 60);
  when.second = static_cast<int>(secondOfDay % 60);
  return when;
}

ExactTime FromLocalTime(const emu::CalendarTime& when) {
  tm local{};
  local.tm_year = when.year - 1900;
  local.tm_mon = when.month - 1;
  local.tm_mday = when.day;
  local.tm_hour = when.hour;
  local.tm_min = when.minute;
  local.tm_sec = when.second;
  local.tm_isdst = -1;
  return ExactTime{static_cast<int64_t>(mktime(&local)), 0};
}

Native StandardStream(int handle) { return handle; }

}  // namespace sys
