#include "platform/emulation/output.h"

#include <cstring>

#include "platform/emulation/handles.h"
#include "platform/emulation/system.h"

namespace emu {
namespace {

// Output not yet written to standard output: plain memory, which needs no allocation
// and which the signal handler can write out as it stands. Under the system's lock.
char g_pending[sys::kMostOutput];
volatile size_t g_pendingLength = 0;
std::string* g_sink = nullptr;  // tests: output goes here instead

struct Locked {
  Locked() { sys::Lock(); }
  ~Locked() { sys::Unlock(); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
};

}  // namespace

void WriteOutput(const uint8_t* bytes, size_t count) {
  if (g_sink != nullptr) {
    g_sink->append(reinterpret_cast<const char*>(bytes), count);
    return;
  }
  Locked locked;
  static const bool atOnce = sys::ShowsOutputAtOnce();  // a terminal shows each line at once
  while (count > 0) {
    if (g_pendingLength == sizeof g_pending) FlushOutput();
    size_t take = sizeof g_pending - g_pendingLength;
    if (take > count) take = count;
    // The bytes first, then the length: the signal handler writes only whole bytes.
    std::memcpy(g_pending + g_pendingLength, bytes, take);
    g_pendingLength = g_pendingLength + take;
    bytes += take;
    count -= take;
  }
  if (atOnce) FlushOutput();
}

void FlushOutput() {
  Locked locked;
  if (g_pendingLength == 0) return;
  const size_t length = g_pendingLength;
  const size_t taken = sys::PutOutput(g_pending, length);
  if (taken < length) std::memmove(g_pending, g_pending + taken, length - taken);
  g_pendingLength = length - taken;
}

void WritePendingOutput() {
  if (g_sink == nullptr) FlushOutput();
  g_pendingLength = 0;
}

void CaptureOutput(std::string* sink) { g_sink = sink; }

void ResetOutput() { g_pendingLength = 0; }

void EndProcess(uint8_t code) {
  sys::Lock();  // kept: an interruption that comes now waits for the end
  FlushOutput();
  sys::RestoreConsole();
  CloseAllFiles();
  sys::Exit(code);
}

}  // namespace emu
