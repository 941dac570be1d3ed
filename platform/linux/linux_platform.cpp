// The Linux platform's own part of the platform interface: memory, where code is, the
// process start and end.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/emulation/output.h"
#include "platform/emulation/test_hooks.h"
#include "platform/linux/linux_internal.h"
#include "platform/platform.h"

extern "C" char __executable_start;  // defined by the linker

namespace lnx {
namespace {

// An interrupted run leaves no partial copy, shows what it printed, and gives the
// terminal back; then it ends as the signal ends a process. Only async-signal-safe calls.
void OnSignal(int sig) {
  RemovePartialFiles();
  EndWatchesNow();
  emu::WritePendingOutput();
  RestoreTerminalNow();
  signal(sig, SIG_DFL);
  raise(sig);
}

}  // namespace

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
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    // A signal that whoever started the tool ignores (nohup, a background job) stays so.
    struct sigaction before {};
    if (sigaction(sig, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (int other : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&action.sa_mask, other);
    sigaction(sig, &action, nullptr);
  }
}

}  // namespace lnx

namespace sys {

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
