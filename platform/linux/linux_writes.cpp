// Write-behind into reserved space: a DOS write to a file being created is acknowledged
// before its bytes reach the file only when the space for them is already reserved, on a
// file system where a write into reserved space cannot fail for want of space. The bytes
// are then written out in large pieces: when the buffer is full, and before any other call
// on the file (a time is set after the last write-out and after the unused reservation is
// given back); a file that reaches the size it was expected to have (a copy's last write)
// writes out at once. Elsewhere, and as soon as a reservation is refused, writes are
// synchronous, so that a full disk shows at the DOS write that meets it.
//
// A write-out that fails, whatever the reason (a full disk, an I/O error, a file made
// immutable or append-only meanwhile), loses bytes that DOS writes were told were written:
// the call that meets it fails (a DOS write as a failed write, any other call with a write
// fault), the reservation is given back, later writes fail, and the close removes the file.
//
// Held bytes that are all, at their offsets, the bytes just read from a guarded source
// (a range) are copied from there by the file system instead (linux_ranges.cpp): the same
// bytes, into the same reserved space, failing as a write-out fails.
#include <fcntl.h>
#include <linux/falloc.h>
#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "platform/emulation/critical.h"
#include "platform/linux/linux_internal.h"

namespace lnx {
namespace {

#ifndef XFS_SUPER_MAGIC
#define XFS_SUPER_MAGIC 0x58465342
#endif

constexpr size_t kBufferSize = 1 << 20;
// Without an expected size, the first writes of a file go straight to it: a small file
// costs no reservation. With one, only a file that one write makes whole does so.
constexpr int64_t kHeldFrom = 8192;
constexpr int64_t kReserveStep = 1 << 20;
constexpr int64_t kLargestStep = 64 << 20;

// The buffer of the file written last, kept for the next: a fresh megabyte for every file
// would cost its pages anew each time.
std::unique_ptr<uint8_t[]> g_spare;

// How a lost write-out answers the call that meets it: a DOS write fails as a write does
// (a copy then deletes what it wrote); any other call reports a write fault, the device
// failure DOS reports when its buffers cannot be written.
const sys::Status kFailedWrite = sys::Status::Error(emu::kAccessDenied);
const sys::Status kWriteFault = sys::Status::Critical(dos::kCriticalWriteFault);

// clones: the file system copies a range by sharing its blocks (xfs), rather than by a
// copy inside the kernel, which costs more than writing bytes the tool holds already.
bool Eligible(long type, bool& clones) {
  clones = type == XFS_SUPER_MAGIC || (emu::g_testHooks != nullptr && emu::g_testHooks->CopyEverywhere());
  return type == EXT4_SUPER_MAGIC || type == XFS_SUPER_MAGIC || type == TMPFS_MAGIC;
}

// The file-size limit (ulimit -f): space reserved past it is no use, since a write there
// comes back short whatever the disk holds.
int64_t FileSizeLimit() {
  static const int64_t limit = [] {
    rlimit r{};
    return getrlimit(RLIMIT_FSIZE, &r) == 0 && r.rlim_cur != RLIM_INFINITY
               ? static_cast<int64_t>(r.rlim_cur)
               : INT64_MAX;
  }();
  return limit;
}

bool Reserve(int fd, int64_t from, int64_t length) {
  if (emu::g_testHooks != nullptr && emu::g_testHooks->RefuseReservation()) {
    errno = ENOSPC;
    return false;
  }
  if (from + length > FileSizeLimit()) return false;
  return fallocate(fd, FALLOC_FL_KEEP_SIZE, from, length) == 0;
}

// Gives back the reservation past the file's end, which the file no longer needs: punched
// (tmpfs, xfs), and the file cut at its end, which is what frees it on ext4, where a punch
// past the end of a file changes nothing. Nothing is held then: the file ends at position.
void GiveBack(int fd, Writes& w) {
  if (w.reserved <= w.position) return;
  (void)fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, w.position, w.reserved - w.position);
  (void)ftruncate(fd, w.position);
  w.reserved = w.position;
}

// Writes out what is held; false when not all of it reached the file. The DOS writes it
// holds were answered already, so any failure now, whatever its errno, loses them: the
// file is lost from here on, and the space reserved past what did reach it is given back.
bool WriteOut(int fd, Writes& w) {
  const size_t held = w.held;
  if (held == 0) return true;
  w.held = 0;
  size_t done = 0;
  bool whole = false;
  int error = 0;
  if (emu::g_testHooks != nullptr && emu::g_testHooks->FailWriteOut(error)) {
    errno = error;
  } else if (w.source >= 0) {
    whole = CopyHeld(fd, w, held, done);
  } else {
    whole = WriteWhole(fd, w.buffer.get(), held, done).Ok() && done == held;
  }
  w.source = -1;
  if (whole) return true;
  w.lost = true;
  w.position -= static_cast<int64_t>(held - done);  // where what reached the file ends
  GiveBack(fd, w);
  w.behind = false;
  w.eligible = false;
  return false;
}

// Whether a write goes straight to the file rather than being held: a file that this one
// write makes whole (by its expected size), or the first writes of a file of unknown size.
bool Straight(const Writes* w, size_t count) {
  if (w == nullptr || !w->eligible || count == 0) return true;
  if (w->behind) return false;
  const int64_t end = w->position + static_cast<int64_t>(count);
  return w->expected > 0 ? end >= w->expected : end <= kHeldFrom;
}

}  // namespace

sys::Status WriteWhole(int fd, const uint8_t* bytes, size_t count, size_t& done) {
  done = 0;
  while (done < count) {
    const ssize_t put = write(fd, bytes + done, count - done);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && (errno == ENOSPC || errno == EFBIG || errno == EDQUOT)) break;  // disk full
    if (put < 0) return StatusOf(errno, true);
    done += static_cast<size_t>(put);
  }
  return sys::Status();
}

void StartWriting(Staged& file, uint64_t expected) {
  Writes& w = file.writes;
  w = Writes();
  w.on = true;
  file.fileSystem = FileSystemOf(file.fd, file.device);
  w.eligible = file.fileSystem != -1 && Eligible(file.fileSystem, w.copies);
  w.expected = expected > INT64_MAX ? 0 : static_cast<int64_t>(expected);
}

sys::Status Write(Staged& file, const uint8_t* bytes, size_t count, size_t& done, const sys::Range* range) {
  const int fd = file.fd;
  Writes* w = &file.writes;
  done = 0;
  if (w != nullptr && w->lost) return kFailedWrite;
  if (Straight(w, count)) {
    const sys::Status status = WriteWhole(fd, bytes, count, done);
    if (w != nullptr) w->position += static_cast<int64_t>(done);
    return status;
  }
  const int64_t end = w->position + static_cast<int64_t>(count);
  if (end > w->reserved) {
    if (w->reserved < w->position) w->reserved = w->position;
    int64_t want = w->expected > end ? w->expected : end;
    int64_t step = w->position < kReserveStep ? kReserveStep : w->position;
    if (step > kLargestStep) step = kLargestStep;
    if (want < end + step && w->expected <= end) want = end + step;
    if (w->buffer == nullptr) {
      w->buffer = g_spare != nullptr ? std::move(g_spare)
                                     : std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[kBufferSize]);
    }
    if (w->buffer == nullptr || !Reserve(fd, w->reserved, want - w->reserved)) {
      // No reservation: what is held lies in reserved space and goes out now; this write
      // and every later one are synchronous, so the one that meets a full disk says so.
      // Whatever a refused reservation took on its way is given back with the rest.
      w->reserved = want;
      if (!WriteOut(fd, *w)) return kFailedWrite;
      GiveBack(fd, *w);
      w->behind = false;
      w->eligible = false;
      const sys::Status written = WriteWhole(fd, bytes, count, done);
      w->position += static_cast<int64_t>(done);
      return written;
    }
    w->reserved = want;
  }
  w->behind = true;
  if (w->held + count > kBufferSize && !WriteOut(fd, *w)) return kFailedWrite;
  // The bytes are held even when they are a range: they are what the file gets should the
  // source change before the range is copied.
  const int from = range != nullptr && w->copies && range->at == static_cast<uint64_t>(w->position)
                       ? Fd(range->source) : -1;
  w->source = w->held == 0 || w->source == from ? from : -1;
  std::memcpy(w->buffer.get() + w->held, bytes, count);
  w->held += count;
  w->position = end;
  if (emu::g_testHooks != nullptr) emu::g_testHooks->NoteHeldWrite();
  // The file is as large as expected: what is held goes out now, so that a failure to
  // write it shows at this write rather than at the time stamp or the close.
  if (w->expected > 0 && end >= w->expected && !WriteOut(fd, *w)) return kFailedWrite;
  done = count;
  return sys::Status();
}

sys::Status Settle(Staged& file, bool stop) {
  const int fd = file.fd;
  Writes* w = &file.writes;
  const bool whole = WriteOut(fd, *w);
  GiveBack(fd, *w);
  if (stop) {
    w->behind = false;
    w->eligible = false;
  }
  return whole ? sys::Status() : kWriteFault;
}

sys::Status StopWriting(Staged& file, bool& lost) {
  const int fd = file.fd;
  Writes* w = &file.writes;
  const bool whole = WriteOut(fd, *w);
  GiveBack(fd, *w);
  lost = w->lost;
  if (g_spare == nullptr) g_spare = std::move(w->buffer);
  *w = Writes();
  return whole ? sys::Status() : kWriteFault;
}

}  // namespace lnx
