#include "platform/emulation/staged.h"

#include <atomic>

namespace emu {
namespace {

static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler exchanges these");
std::atomic<bool> g_armed[sys::kStagedSlots];

bool InRange(int slot) { return slot >= 0 && slot < sys::kStagedSlots; }

// Under the system's lock: where an interruption is a signal, none lands between two steps
// of a commit or a discard, so none finds a name half given.
using sys::Locked;

}  // namespace

void ArmDiscard(int slot) {
  if (InRange(slot)) g_armed[slot].store(true);
}

bool TakeDiscard(int slot) { return InRange(slot) && g_armed[slot].exchange(false); }

void DiscardOnInterruption() {
  for (int slot = 0; slot < sys::kStagedSlots; ++slot) {
    if (g_armed[slot].exchange(false)) sys::DiscardStagedNow(slot);
  }
}

sys::Status Stage(const sys::Target& target, uint16_t attributes, uint64_t expected, int slot,
                  sys::Native& native, sys::FileInfo& info) {
  Locked locked;  // from the file's making to its arming
  const sys::Status status = sys::Stage(target, attributes, expected, slot, native, info);
  if (status.Ok()) ArmDiscard(slot);
  return status;
}

sys::Status Commit(int slot, bool& placed) {
  Locked locked;
  placed = false;
  if (!TakeDiscard(slot)) return sys::Status();
  return sys::CommitStaged(slot, placed);
}

sys::Status Discard(int slot, bool withTarget) {
  Locked locked;
  if (!TakeDiscard(slot)) return sys::Status();
  return sys::DiscardStaged(slot, withTarget);
}

}  // namespace emu
