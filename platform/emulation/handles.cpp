#include "platform/emulation/handles.h"

#include "platform/emulation/files.h"

namespace emu {
namespace {

// The handles DOS opens for a program before it starts.
void OpenStandardHandles(Handle* handles) {
  for (int i = 0; i < kFirstFileHandle; ++i) {
    handles[i] = Handle();
    handles[i].open = true;
    handles[i].native = i < 3 ? sys::StandardStream(i) : sys::kNoNative;
    handles[i].device = i < 3 ? Device::None : Device::Nul;
  }
  handles[0].access = dos::kOpenRead;
  handles[1].access = handles[2].access = dos::kOpenWrite;
}

struct Table {
  Handle handles[kMaxHandles];
  Table() { OpenStandardHandles(handles); }
};
Table g_table;
Handle* const g_handles = g_table.handles;

}  // namespace

Handle* GetHandle(uint16_t number) {
  if (number >= kMaxHandles || !g_handles[number].open) return nullptr;
  return &g_handles[number];
}

Handle& HandleAt(int number) { return g_handles[number]; }

int FreeHandle() {
  for (int i = kFirstFileHandle; i < kMaxHandles; ++i) {
    if (!g_handles[i].open) return i;
  }
  return -1;
}

sys::Status Release(int number) {
  Handle& h = g_handles[number];
  sys::Status status;
  if (h.native != sys::kNoNative && number >= kFirstFileHandle) {
    status = h.placing.active ? CloseCreated(number, h) : sys::CloseFile(number, h.native);
  }
  h = Handle();
  return status;
}

void ResetHandles() {
  CloseAllFiles();
  for (int i = 0; i < kMaxHandles; ++i) g_handles[i] = Handle();
  OpenStandardHandles(g_handles);
}

int CloseAllFiles() {
  int closed = 0;
  for (int i = kFirstFileHandle; i < kMaxHandles; ++i) {
    if (!g_handles[i].open) continue;
    Release(i);
    ++closed;
  }
  SettleAside();  // a file set aside at the end is kept as far as written
  return closed;
}

int OpenFileCount() {
  int open = 0;
  for (int i = kFirstFileHandle; i < kMaxHandles; ++i) open += g_handles[i].open ? 1 : 0;
  return open;
}

}  // namespace emu
