// The file calls on Linux: opens (a create makes the staged file of linux_staged.cpp),
// reads, writes, seeks, deletes, times and what a handle is.
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/emulation/critical.h"
#include "platform/linux/linux_internal.h"

namespace sys {

Status OpenFile(const Target& t, int access, Native& native, bool& writeProtected, FileInfo& info) {
  // Non-blocking, so that a FIFO put in the file's place never keeps the open waiting.
  const int flags[] = {O_RDONLY, O_WRONLY, O_RDWR};
  // An open for writing does not go through a link, as a create does not.
  const int common = O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (access != dos::kOpenRead ? O_NOFOLLOW : 0);
  // An open for writing is how a copy looks at a destination it may replace: a temporary
  // that a killed commit left beside it goes first (linux_leftovers.cpp).
  if (access != dos::kOpenRead) lnx::SweepLeftovers(t.dir);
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

Status CloseFile(Native native) {
  // Its writes were written through at once, and answered then; what the close says adds
  // nothing DOS would report.
  if (lnx::Fd(native) > 2) (void)close(lnx::Fd(native));
  return Status();
}

Status ReadFile(Native native, uint8_t* bytes, size_t count, size_t& got) {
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
  return lnx::WriteWhole(lnx::Fd(native), bytes, count, done);
}

Status TruncateFile(Native native) {
  const off_t here = lseek(lnx::Fd(native), 0, SEEK_CUR);
  if (here < 0 || ftruncate(lnx::Fd(native), here) != 0) return lnx::StatusOf(errno, true);
  return Status();
}

Status SeekFile(Native native, int64_t offset, int origin, int64_t& position) {
  const int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  const off_t at = lseek(lnx::Fd(native), offset, whence[origin]);
  if (at < 0) return lnx::StatusOf(errno, false);
  position = at;
  return Status();
}

Status DeleteFile(const Target& t) {
  if (unlink(t.path.c_str()) != 0) return lnx::StatusOf(errno, true);
  lnx::NoteOwnChange(t.path, nullptr);
  return Status();
}

Status FileTimeOf(Native native, ExactTime& time) {
  struct stat st {};
  if (fstat(lnx::Fd(native), &st) != 0) return lnx::StatusOf(errno, false);
  time = lnx::InfoOf(st).modified;
  return Status();
}

Status SetFileTime(Native native, const ExactTime& modified, const ExactTime* accessed) {
  // Both times, as cp -p gives them: the access time the source had when it was opened
  // (else now). Some FUSE file systems (bindfs, exfat-fuse, fusefat) take an access time
  // left as it is (UTIME_OMIT) for one set to now, and set the modification time to now too.
  timespec times[2];
  if (accessed != nullptr) {
    times[0].tv_sec = static_cast<time_t>(accessed->seconds);
    times[0].tv_nsec = accessed->nanoseconds;
  } else if (clock_gettime(CLOCK_REALTIME, &times[0]) != 0) {
    times[0].tv_nsec = UTIME_NOW;
  }
  times[1].tv_sec = static_cast<time_t>(modified.seconds);
  times[1].tv_nsec = modified.nanoseconds;
  if (futimens(lnx::Fd(native), times) != 0) return lnx::StatusOf(errno, true);
  lnx::NoteTimes(lnx::Fd(native), times);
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
