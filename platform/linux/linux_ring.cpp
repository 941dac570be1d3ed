// Whether the watches may have something to say, told without a system call: an io_uring
// holds a standing (multishot) poll of the inotify descriptor for an event and of
// /proc/self/mountinfo for a change of the mounts, and the kernel puts a completion in the
// ring, in the tool's own memory, whenever either wakes. It does so in the tool's task on
// its way back to user space (at once for the tool's own changes, after an interrupt for
// another program's), so a change made before any system call of the tool returns is in
// the ring when the tool next looks. Only then is the kernel asked (poll, and the events
// read). Where no ring can be had (an older kernel, io_uring turned off, a sandbox that
// refuses it, an emulator), or as soon as the ring cannot vouch for itself (a poll that
// ended, completions that overflowed it), every check asks the kernel, as before.
#include <linux/io_uring.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>

#include "platform/emulation/test_hooks.h"
#include "platform/linux/linux_watch.h"

namespace lnx {
namespace {

constexpr unsigned kCompletions = 256;  // room for the wakes of many checks' worth

struct Ring {
  int fd = -1;
  void* rings = MAP_FAILED;  // submission and completion rings, one mapping
  size_t ringsSize = 0;
  void* entries = MAP_FAILED;  // the submission entries
  size_t entriesSize = 0;
  unsigned* sqFlags = nullptr;
  unsigned* cqHead = nullptr;
  const unsigned* cqTail = nullptr;
  unsigned cqMask = 0;
  const io_uring_cqe* cqes = nullptr;
};
Ring g_ring;

template <typename T>
T* At(void* base, unsigned offset) {
  return reinterpret_cast<T*>(static_cast<char*>(base) + offset);
}

// The poll mask as the kernel reads it from an entry: its halves swapped on a big-endian
// machine.
uint32_t PollMask(uint32_t events) {
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  return (events << 16) | (events >> 16);
#else
  return events;
#endif
}

constexpr uint64_t kEvents = 1, kMounts = 2;  // what each poll's completions carry

// Whether every completion so far says its poll stands; consumes them. mounts: one says
// the mounts changed (the poll that saw it has taken that news from mountinfo: a poll of
// it now would not tell).
bool StillStanding(bool& mounts) {
  bool standing = (__atomic_load_n(g_ring.sqFlags, __ATOMIC_ACQUIRE) & IORING_SQ_CQ_OVERFLOW) == 0;
  unsigned head = *g_ring.cqHead;
  const unsigned tail = __atomic_load_n(g_ring.cqTail, __ATOMIC_ACQUIRE);
  for (; head != tail; ++head) {
    const io_uring_cqe& c = g_ring.cqes[head & g_ring.cqMask];
    if (c.res < 0 || (c.flags & IORING_CQE_F_MORE) == 0) standing = false;
    if (c.user_data == kMounts && (c.res < 0 || (c.res & (POLLPRI | POLLERR)) != 0)) mounts = true;
  }
  __atomic_store_n(g_ring.cqHead, tail, __ATOMIC_RELEASE);
  return standing;
}

bool Arm(int inotify, int mounts) {
  io_uring_params p {};
  p.flags = IORING_SETUP_CQSIZE;
  p.cq_entries = kCompletions;
  const long fd = syscall(__NR_io_uring_setup, 2, &p);
  if (fd < 0) return false;
  g_ring.fd = static_cast<int>(fd);
  if ((p.features & IORING_FEAT_SINGLE_MMAP) == 0) return false;
  const size_t sq = p.sq_off.array + p.sq_entries * sizeof(unsigned);
  const size_t cq = p.cq_off.cqes + p.cq_entries * sizeof(io_uring_cqe);
  g_ring.ringsSize = sq > cq ? sq : cq;
  g_ring.rings = mmap(nullptr, g_ring.ringsSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, g_ring.fd,
                      IORING_OFF_SQ_RING);
  if (g_ring.rings == MAP_FAILED) return false;
  g_ring.entriesSize = p.sq_entries * sizeof(io_uring_sqe);
  g_ring.entries = mmap(nullptr, g_ring.entriesSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, g_ring.fd,
                        IORING_OFF_SQES);
  if (g_ring.entries == MAP_FAILED) return false;
  void* r = g_ring.rings;
  g_ring.sqFlags = At<unsigned>(r, p.sq_off.flags);
  g_ring.cqHead = At<unsigned>(r, p.cq_off.head);
  g_ring.cqTail = At<unsigned>(r, p.cq_off.tail);
  g_ring.cqMask = *At<unsigned>(r, p.cq_off.ring_mask);
  g_ring.cqes = At<io_uring_cqe>(r, p.cq_off.cqes);
  unsigned* sqTail = At<unsigned>(r, p.sq_off.tail);
  const unsigned sqMask = *At<unsigned>(r, p.sq_off.ring_mask);
  unsigned* array = At<unsigned>(r, p.sq_off.array);
  auto* sqes = static_cast<io_uring_sqe*>(g_ring.entries);
  const int fds[2] = {inotify, mounts};
  const uint32_t wanted[2] = {POLLIN, POLLPRI};
  const uint64_t carries[2] = {kEvents, kMounts};
  const unsigned tail = *sqTail;
  for (unsigned i = 0; i < 2; ++i) {
    io_uring_sqe& e = sqes[i];
    std::memset(&e, 0, sizeof e);
    e.opcode = IORING_OP_POLL_ADD;
    e.fd = fds[i];
    e.poll32_events = PollMask(wanted[i]);
    e.len = IORING_POLL_ADD_MULTI;
    e.user_data = carries[i];
    array[(tail + i) & sqMask] = i;
  }
  __atomic_store_n(sqTail, tail + 2, __ATOMIC_RELEASE);
  if (syscall(__NR_io_uring_enter, g_ring.fd, 2, 0, 0, nullptr, 0) != 2) return false;
  // A kernel without standing polls answers at once with an error.
  bool mountsChanged = false;
  return StillStanding(mountsChanged) && !mountsChanged;
}

}  // namespace

void StartRing(int inotify, int mounts) {
  if (emu::g_testHooks != nullptr && !emu::g_testHooks->UseRing()) return;
  if (!Arm(inotify, mounts)) EndRing();
}

bool MaybeChanged(bool& mounts) {
  mounts = false;
  if (g_ring.cqes == nullptr) return true;
  if (__atomic_load_n(g_ring.cqTail, __ATOMIC_ACQUIRE) == *g_ring.cqHead &&
      (__atomic_load_n(g_ring.sqFlags, __ATOMIC_ACQUIRE) & IORING_SQ_CQ_OVERFLOW) == 0) {
    return false;
  }
  if (!StillStanding(mounts)) {
    EndRing();
    mounts = true;  // what the ring took and did not say may have been a change of them
  }
  return true;
}

void EndRing() {
  if (g_ring.entries != MAP_FAILED) munmap(g_ring.entries, g_ring.entriesSize);
  if (g_ring.rings != MAP_FAILED) munmap(g_ring.rings, g_ring.ringsSize);
  if (g_ring.fd >= 0) close(g_ring.fd);
  g_ring = Ring();
}

}  // namespace lnx
