#include "platform/emulation/handles.h"

#include "platform/emulation/placing.h"
#include "platform/emulation/state.h"

namespace emu {

Handle* GetHandle(uint16_t number) {
  if (number >= kMaxHandles || !g_dos.handles[number].open) return nullptr;
  return &g_dos.handles[number];
}

Handle& HandleAt(int number) { return g_dos.handles[number]; }

// Reserves nothing: the slot stays free until the caller sets open in it.
int FreeHandle() {
  for (int i = kFirstFileHandle; i < kMaxHandles; ++i) {
    if (!g_dos.handles[i].open) return i;
  }
  return -1;
}

sys::Status Release(int number) {
  Handle& h = g_dos.handles[number];
  sys::Status status;
  if (h.native != sys::kNoNative && number >= kFirstFileHandle) {
    status = h.placing.active ? CloseCreated(number, h) : sys::CloseFile(h.native);
  }
  h = Handle();
  return status;
}

int CloseAllFiles() {
  int closed = 0;
  for (int i = kFirstFileHandle; i < kMaxHandles; ++i) {
    if (!g_dos.handles[i].open) continue;
    (void)Release(i);  // the end of a run, or of a test: nothing to report to
    ++closed;
  }
  SettleAside();  // a file set aside at the end is kept as far as written
  return closed;
}

int OpenFileCount() {
  int open = 0;
  for (int i = kFirstFileHandle; i < kMaxHandles; ++i) open += g_dos.handles[i].open ? 1 : 0;
  return open;
}

}  // namespace emu
