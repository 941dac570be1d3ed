// The file calls on Linux, host errors as a FAT disk would give them, directory listings,
// local time, and the record of files being written that a signal removes.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "platform/emulation/critical.h"
#include "platform/emulation/handles.h"
#include "platform/emulation/listing.h"
#include "platform/host/host_internal.h"

namespace host {
namespace {

int Fd(sys::Native native) { return static_cast<int>(native); }

// The files being written through handles that 3Ch created, for the signal handler:
// a copy cut short by a signal is removed, as one cut short by a full disk is. Plain
// memory, since the handler may read it at any moment.
struct Writing {
  volatile sig_atomic_t active = 0;
  char path[PATH_MAX];
};
Writing g_writing[emu::kMaxHandles];

size_t g_readCap = 0;  // tests: the most bytes a read gives (0: as many as asked)

// A file that lost bytes its writes were told had reached it holds less than they said:
// it is removed at its close, as a copy cut short is, if its name still names it.
void RemoveLostFile(int handle, int fd) {
  if (handle < 0 || handle >= emu::kMaxHandles || g_writing[handle].active == 0) return;
  struct stat opened {}, named {};
  if (fstat(fd, &opened) == 0 && lstat(g_writing[handle].path, &named) == 0 && opened.st_dev == named.st_dev &&
      opened.st_ino == named.st_ino) {
    unlink(g_writing[handle].path);
  }
}

void NoteWriting(int handle, const std::string& path) {
  if (handle < 0 || handle >= emu::kMaxHandles || path.size() >= sizeof g_writing[handle].path) {
    return;
  }
  std::memcpy(g_writing[handle].path, path.c_str(), path.size() + 1);
  g_writing[handle].active = 1;
}

}  // namespace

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
      return sys::Status::Critical(0);  // write-protected
    case EIO:
      return sys::Status::Critical(write ? 10 : 11);  // write fault, read fault
    case ENXIO:
    case ENODEV:
      return sys::Status::Critical(2);  // not ready
    default:
      return sys::Status::Error(emu::kAccessDenied);
  }
}

void CapReads(size_t bytes) { g_readCap = bytes; }

void RemovePartialFiles() {
  for (Writing& w : g_writing) {
    if (w.active != 0) unlink(w.path);
    w.active = 0;
  }
}

}  // namespace host

namespace sys {

Status OpenFile(const Target& t, int access, Native& native, bool& writeProtected, FileInfo& info) {
  // Non-blocking, so that a FIFO put in the file's place never keeps the open waiting.
  const int flags[] = {O_RDONLY, O_WRONLY, O_RDWR};
  const int common = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  int fd = open(t.path.c_str(), flags[access] | common);
  writeProtected = false;
  if (fd < 0 && errno == EROFS) {
    // A write-protected disk opens; only a write to it fails.
    fd = open(t.path.c_str(), O_RDONLY | common);
    writeProtected = true;
  }
  if (fd < 0) return host::StatusOf(errno, false);
  // What the file is, its identity included, is what the open file says.
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    const int error = errno;
    close(fd);
    return host::StatusOf(error, false);
  }
  info = host::InfoOf(st);
  native = fd;
  return Status();
}

Status CreateFile(const Target& t, uint16_t attributes, uint64_t expectedSize, int handle,
                  Native& native, FileInfo& info) {
  if (t.exists) {
    // A link is not written through: the file it names may lie outside the destination.
    struct stat entry {};
    if (lstat(t.path.c_str(), &entry) != 0 || !S_ISREG(entry.st_mode)) {
      return Status::Error(emu::kAccessDenied);
    }
  }
  const int flags = O_RDWR | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK |
                    (t.exists ? O_TRUNC : (O_CREAT | O_EXCL));
  const int fd = open(t.path.c_str(), flags, 0666);
  // A link put in the file's place since: ELOOP. Refused, as above.
  if (fd < 0) return errno == ELOOP ? Status::Error(emu::kAccessDenied) : host::StatusOf(errno, true);
  host::NoteWriting(handle, t.path);
  struct stat st {};
  if (fstat(fd, &st) == 0) {
    if (!t.exists && (attributes & 0x01) != 0) {
      fchmod(fd, st.st_mode & ~(S_IWUSR | S_IWGRP | S_IWOTH));
      st.st_mode &= ~(S_IWUSR | S_IWGRP | S_IWOTH);
    }
    info = host::InfoOf(st);
    host::StartWriting(fd, st, expectedSize);
  }
  native = fd;
  return Status();
}

Status CloseFile(int handle, Native native) {
  Status status;
  if (host::Fd(native) > 2) {
    bool lost = false;
    status = host::StopWriting(host::Fd(native), lost);
    if (lost) host::RemoveLostFile(handle, host::Fd(native));
    close(host::Fd(native));
  }
  if (handle >= 0 && handle < emu::kMaxHandles) host::g_writing[handle].active = 0;
  return status;
}

Status ReadFile(Native native, uint8_t* bytes, size_t count, size_t& got) {
  const Status held = host::Settle(host::Fd(native), true);
  if (!held.Ok()) return held;
  if (host::g_readCap > 0 && count > host::g_readCap) count = host::g_readCap;
  for (;;) {
    const ssize_t n = read(host::Fd(native), bytes, count);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return host::StatusOf(errno, false);
    got = static_cast<size_t>(n);
    return Status();
  }
}

Status WriteFile(Native native, const uint8_t* bytes, size_t count, size_t& done) {
  return host::Write(host::Fd(native), bytes, count, done);
}

Status TruncateFile(Native native) {
  const Status held = host::Settle(host::Fd(native), true);
  if (!held.Ok()) return held;
  const off_t here = lseek(host::Fd(native), 0, SEEK_CUR);
  if (here < 0 || ftruncate(host::Fd(native), here) != 0) return host::StatusOf(errno, true);
  return Status();
}

Status SeekFile(Native native, int64_t offset, int origin, int64_t& position) {
  const Status held = host::Settle(host::Fd(native), true);
  if (!held.Ok()) return held;
  const int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  const off_t at = lseek(host::Fd(native), offset, whence[origin]);
  if (at < 0) return host::StatusOf(errno, false);
  position = at;
  return Status();
}

Status DeleteFile(const Target& t) {
  if (unlink(t.path.c_str()) != 0) return host::StatusOf(errno, true);
  return Status();
}

Status FileTimeOf(Native native, ExactTime& time) {
  const Status held = host::Settle(host::Fd(native), false);
  if (!held.Ok()) return held;
  struct stat st {};
  if (fstat(host::Fd(native), &st) != 0) return host::StatusOf(errno, false);
  time = host::InfoOf(st).modified;
  return Status();
}

Status SetFileTime(Native native, const ExactTime& time) {
  // After the last write-out and after the reservation is given back: both change the
  // file's time.
  const Status held = host::Settle(host::Fd(native), false);
  if (!held.Ok()) return held;
  timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(time.seconds);
  times[1].tv_nsec = time.nanoseconds;
  if (futimens(host::Fd(native), times) != 0) return host::StatusOf(errno, true);
  return Status();
}

uint16_t DeviceInformation(Native native, const FileInfo* info) {
  using Kind = FileInfo::Kind;
  const int fd = host::Fd(native);
  if (info != nullptr && info->kind == Kind::File) return 0x0002;
  if (isatty(fd)) return 0x80D3;  // the console
  if (info != nullptr) return 0x80C0;  // a FIFO or a device opened by name
  // Pipes on the standard handles count as redirection to a file.
  struct stat st {};
  const bool file = fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode));
  return file ? 0x0002 : 0x80C0;
}

bool VersionOf(const std::string& dir, DirectoryVersion& version) {
  struct stat st {};
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  version = host::VersionOf(st);
  return true;
}

bool Settled(const DirectoryVersion& version) {
  // The coarse clock is the one the kernel stamps changes with, so a change after this
  // reading is stamped no earlier. Two seconds cover the coarsest times kept (FAT's
  // two seconds, ext2's and small-inode ext4's one).
  constexpr int64_t kResolution = 2;
  timespec now{};
  if (clock_gettime(CLOCK_REALTIME_COARSE, &now) != 0) return false;
  const int64_t seconds = now.tv_sec + host::g_clockAhead;
  const ExactTime& c = version.changed;
  return c.seconds + kResolution < seconds ||
         (c.seconds + kResolution == seconds && c.nanoseconds < static_cast<uint32_t>(now.tv_nsec));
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

bool EntryInfo(const std::string& dir, std::string_view name, FileInfo& info) {
  // The path in a buffer of its own: a search may stat 20,000 entries.
  char path[PATH_MAX];
  if (dir.size() + 1 + name.size() >= sizeof path) return false;
  size_t n = dir.size();
  std::memcpy(path, dir.data(), n);
  if (dir != "/") path[n++] = '/';
  std::memcpy(path + n, name.data(), name.size());
  path[n + name.size()] = 0;
  struct stat st {};
  if (stat(path, &st) != 0) return false;
  info = host::InfoOf(st);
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
      if (present[i]) infos[i] = host::InfoOf(st);
    }
  };
  host::InParallel(count, statRange);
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
