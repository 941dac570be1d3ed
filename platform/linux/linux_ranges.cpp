// Ranges: held bytes that are, at the same offsets, the bytes just read from a source are
// copied from it by the file system (copy_file_range) rather than written, where the file
// system clones them (xfs shares the blocks). Elsewhere a copy inside the kernel costs
// more than the write of bytes the tool holds already, so none is taken there.
//
// The copy takes the source's bytes as they are when it runs, not as they were read; only
// a source that cannot have changed in between may give them. A guard proves that: a read
// lease, taken before the first read of the source, which the kernel breaks as soon as any
// program opens the file for writing or truncates it (and which it refuses while one has it
// open for writing, a writable mapping included). The lease is checked after each copy: a
// lease still whole then was whole while the copy read the source, so the copied bytes are
// those read. A broken one (another program opened the source to write) means the held
// bytes, which are the bytes read, are written over whatever the copy put there, and no
// more ranges are taken for the file. So the copy always has the bytes the tool read.
// Leases are taken only where files change only through this kernel (not FUSE, network or
// overlay file systems), by the file's owner or root; elsewhere the bytes are written.
//
// The tool gives a broken lease up at once, from the signal that the kernel sends with the
// break, so the other program's open waits only for that; the kernel itself ends a lease
// not given up within lease-break-time (45 s by default).
#include <fcntl.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>

#include "platform/linux/linux_internal.h"

namespace lnx {
namespace {

#ifndef XFS_SUPER_MAGIC
#define XFS_SUPER_MAGIC 0x58465342
#endif

// Where a file changes only through this kernel's own calls, each of which breaks a lease,
// and a range of it can be cloned into a file being written (xfs; tests take ranges on the
// other file systems of the write-behind too, whose copies cost more than writes).
bool Guardable(int fd) {
  struct statfs fs {};
  if (fstatfs(fd, &fs) != 0) return false;
  if (fs.f_type == XFS_SUPER_MAGIC) return true;
  return emu::g_testHooks != nullptr && emu::g_testHooks->CopyEverywhere() &&
         (fs.f_type == EXT4_SUPER_MAGIC || fs.f_type == TMPFS_MAGIC);
}

// The break of a lease: given up at once, so that the program opening the file goes on.
void OnBreak(int, siginfo_t* info, void*) {
  const int saved = errno;
  (void)fcntl(info->si_fd, F_SETLEASE, F_UNLCK);
  errno = saved;
}

bool Listening() {
  static const bool listening = [] {
    struct sigaction action {};
    action.sa_sigaction = OnBreak;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    return sigaction(SIGIO, &action, nullptr) == 0;
  }();
  return listening;
}

// Whether the source's lease is whole: nothing has opened it for writing since the guard.
// A broken one is given up.
bool Unchanged(int source) {
  if (fcntl(source, F_GETLEASE) == F_RDLCK) return true;
  (void)fcntl(source, F_SETLEASE, F_UNLCK);
  return false;
}

// A file system that copies nothing between these files says so in one of these ways.
bool Refused(int error) {
  return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

}  // namespace

bool CopyHeld(int fd, Writes& w, size_t held, size_t& done) {
  const int source = w.source;
  const int64_t start = w.position - static_cast<int64_t>(held);
  done = 0;
  loff_t in = start;
  size_t copied = 0;
  int error = 0;
  if (emu::g_testHooks != nullptr) emu::g_testHooks->BeforeCopy();
  while (copied < held) {
    ssize_t n = 0;
    if (emu::g_testHooks != nullptr && emu::g_testHooks->FailCopy(error)) {
      n = -1;
      errno = error;
    } else {
      n = copy_file_range(source, &in, fd, nullptr, held - copied, 0);
    }
    if (n < 0 && errno == EINTR) continue;
    error = n < 0 ? errno : 0;
    if (n <= 0) break;
    copied += static_cast<size_t>(n);
  }
  // After the copy: a lease whole now was whole while the copy read the source.
  const bool unchanged = Unchanged(source);
  if (emu::g_testHooks != nullptr) emu::g_testHooks->NoteCopied(unchanged ? copied : 0);
  if (unchanged && copied == held) {
    done = held;
    return true;
  }
  if (unchanged && !Refused(error)) {
    // Short or failed, with the source as it was: lost, as a failed write-out is.
    done = copied;
    if (error != 0) errno = error;
    return false;
  }
  // The source may have changed since it was read (no range is taken from it again), or the
  // file system copies nothing between the two: the bytes read, written over what the copy
  // put there.
  w.copies = false;
  if (copied > 0 && lseek(fd, start, SEEK_SET) != start) return false;
  return WriteWhole(fd, w.buffer.get(), held, done).Ok() && done == held;
}

}  // namespace lnx

namespace sys {

bool GuardSource(Native native) {
  const int fd = lnx::Fd(native);
  return lnx::Guardable(fd) && lnx::Listening() && fcntl(fd, F_SETSIG, SIGIO) == 0 &&
         fcntl(fd, F_SETLEASE, F_RDLCK) == 0;
}

}  // namespace sys
