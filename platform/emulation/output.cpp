#include "platform/emulation/output.h"

#include <cstring>

#include "platform/emulation/handles.h"
#include "platform/emulation/state.h"
#include "platform/emulation/system.h"
#include "platform/emulation/test_hooks.h"

namespace emu {
namespace {

// Output not yet written to standard output: plain memory, which needs no allocation
// and which the signal handler can write out as it stands. Changed only under the
// system's lock, which keeps the handler out (a signal waits until the bytes and the
// length agree again), so it never writes a piece that was written already.
char g_pending[sys::kMostOutput];
volatile size_t g_pendingLength = 0;

using sys::Locked;

}  // namespace

void WriteOutput(const uint8_t* bytes, size_t count) {
  g_dos.catchUp = true;  // a line shown: a file step begins
  if (g_testHooks != nullptr && g_testHooks->TakeOutput(bytes, count)) return;
  // Where each piece shows as it comes (a terminal, a console), a whole line goes out at
  // once: the core writes a line a byte at a time, and a write of each byte would be a
  // system call of its own. What ends without a line end goes out before the tool reads
  // a key or opens a file, and at the end.
  static const bool atOnce = sys::ShowsOutputAtOnce();
  Locked locked;
  const bool lineEnds = atOnce && std::memchr(bytes, '\n', count) != nullptr;
  while (count > 0) {
    size_t length = g_pendingLength;
    if (length == sizeof g_pending) {
      FlushOutput();
      length = g_pendingLength;
      // Nothing taken: an interruption came while the write waited for a reader, and ends
      // the run at the lock's end, its handler writing out what is held.
      if (length == sizeof g_pending) return;
    }
    size_t take = sizeof g_pending - length;
    if (take > count) take = count;
    if (take == 1) {
      g_pending[length] = static_cast<char>(*bytes);  // a byte of a line, as the core writes most
    } else {
      std::memcpy(g_pending + length, bytes, take);
    }
    g_pendingLength = length + take;
    bytes += take;
    count -= take;
  }
  if (lineEnds) FlushOutput();
}

void FlushOutput() {
  Locked locked;
  if (g_pendingLength == 0) return;
  const size_t length = g_pendingLength;
  const size_t taken = sys::PutOutput(g_pending, length);
  if (g_testHooks != nullptr) g_testHooks->OutputWritten();
  if (taken < length) std::memmove(g_pending, g_pending + taken, length - taken);
  g_pendingLength = length - taken;
}

void WritePendingOutput() {
  if (g_testHooks == nullptr || !g_testHooks->TakesOutput()) FlushOutput();
  g_pendingLength = 0;
}

void ResetOutput() { g_pendingLength = 0; }

void EndProcess(uint8_t code) {
  sys::Lock();  // kept: an interruption that comes now waits for the end
  FlushOutput();
  // Unless it came while the last output waited for a reader, which it ended: then it ends
  // the run now, its handler writing out what is held (every copy is done by now).
  if (g_pendingLength != 0) {
    sys::Unlock();
    sys::Lock();
  }
  sys::RestoreConsole();
  CloseAllFiles();
  if (g_testHooks != nullptr) {
    sys::Unlock();  // a test's hook may go on with the next test
    g_testHooks->BeforeExit(code);
    sys::Lock();
  }
  sys::Exit(code);
}

}  // namespace emu
