// The Linux platform's own part of the platform interface: memory, where code is, the
// process start and end.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "platform/emulation/output.h"
#include "platform/emulation/staged.h"
#include "platform/emulation/test_hooks.h"
#include "platform/linux/linux_internal.h"
#include "platform/platform.h"

extern "C" char __executable_start;  // defined by the linker

namespace lnx {
namespace {

constexpr int kHandled[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// sys::Lock: how deep the main thread is in it, and a signal that came meanwhile, which
// waits for the lock's end. Plain flags rather than a blocked mask: the output takes the
// lock for each byte the core writes, which must cost no system call.
volatile sig_atomic_t g_lockDepth = 0;
volatile sig_atomic_t g_deferred = 0;

// An interrupted run leaves no partial copy, shows what it printed, and gives the
// terminal back; then it ends as the signal ends a process. Only async-signal-safe calls.
// Inside sys::Lock it only notes the signal, which the lock's end raises again: so it
// finds the output and the staged files each as one whole step left them.
void OnSignal(int sig) {
  if (g_lockDepth > 0) {
    const int error = errno;  // the code it interrupts may be about to read it
    g_deferred = sig;
    SignalHeldBack();
    errno = error;
    return;
  }
  emu::DiscardOnInterruption();
  EndWatchesNow();
  StartEndingOutput();
  emu::WritePendingOutput();
  RestoreOutputNow();
  RestoreTerminalNow();
  signal(sig, SIG_DFL);
  raise(sig);
}

}  // namespace

bool SignalWaiting() { return g_deferred != 0; }

void HandledSignals(sigset_t& set) {
  sigemptyset(&set);
  for (int sig : kHandled) sigaddset(&set, sig);
}

void StartHost() {
  // A closed standard stream would be taken by the first file the tools open, and the
  // output written into it: each is kept open on /dev/null instead.
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      const int null = open("/dev/null", O_RDWR);
      if (null >= 0 && null != fd) close(null);  // fd was taken meanwhile: leave it
    }
  }
  signal(SIGPIPE, SIG_IGN);  // output to a closed pipe is a failed write, ignored
  signal(SIGXFSZ, SIG_IGN);  // past the file-size limit a write comes back short: a full disk
  for (int sig : kHandled) {
    // A signal that whoever started the tool ignores (nohup, a background job) stays so.
    struct sigaction before {};
    if (sigaction(sig, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    action.sa_flags = 0;  // no SA_RESTART: a write that waits for a reader ends at the signal
    HandledSignals(action.sa_mask);
    sigaction(sig, &action, nullptr);
  }
}

}  // namespace lnx

namespace sys {

void Lock() {
  lnx::g_lockDepth = lnx::g_lockDepth + 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);  // before anything the lock guards
}

void Unlock() {
  std::atomic_signal_fence(std::memory_order_seq_cst);  // after everything the lock guarded
  if (lnx::g_lockDepth == 0) return;
  lnx::g_lockDepth = lnx::g_lockDepth - 1;
  if (lnx::g_lockDepth == 0 && lnx::g_deferred != 0) {
    const int sig = lnx::g_deferred;
    lnx::g_deferred = 0;
    raise(sig);
  }
}

void Exit(uint8_t code) {
  lnx::EndWatches();  // a process that ends holding watches takes longer to be reaped
  std::exit(code);
}

}  // namespace sys

namespace plat {

void* Alloc(size_t bytes) {
  if (emu::g_testHooks != nullptr && emu::g_testHooks->RefuseAllocation()) return nullptr;
  return std::malloc(bytes == 0 ? 1 : bytes);
}

void Free(void* block) { std::free(block); }

FarAddress CodeAddress(const void* returnAddress) {
  // The place relative to the start of the program's image, so that it is the same on
  // every run whatever address the program was loaded at.
  const auto start = reinterpret_cast<uintptr_t>(&__executable_start);
  const auto there = reinterpret_cast<uintptr_t>(returnAddress);
  return static_cast<FarAddress>(there - start);
}

}  // namespace plat
