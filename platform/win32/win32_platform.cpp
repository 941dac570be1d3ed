// The Windows platform's own part of the platform interface: the command tail as Windows
// hands it over (unparsed, as DOS does), memory from the process heap, where code is, and
// the start and end of the process.
#include <string>

#include "platform/emulation/critical.h"
#include "platform/emulation/emulation.h"
#include "platform/emulation/output.h"
#include "platform/emulation/staged.h"
#include "platform/emulation/system.h"
#include "platform/platform.h"
#include "platform/win32/win32_internal.h"

namespace win32 {
namespace {

// The lock between the main thread and a console control handler, ready before main.
struct StateLock {
  CRITICAL_SECTION section;
  StateLock() { InitializeCriticalSection(&section); }
};
StateLock g_state;

// Ctrl-C, Ctrl-Break or the console closing: no partial copy is left, what was printed is
// shown, the console mode is put back, and the tool ends as Ctrl-C ends a program. The
// lock is never let go: the main thread, which may be in the middle of a copy, waits at
// its next change of state until the process ends (a second event waits the same way).
BOOL WINAPI OnControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  Lock();
  emu::DiscardOnInterruption();
  emu::WritePendingOutput();
  RestoreConsole();
  ExitProcess(STATUS_CONTROL_C_EXIT);
}

// What follows the program's name on its command line, in the OEM code page.
std::string TailOf(const wchar_t* line) {
  const wchar_t* p = line;
  if (*p == L'"') {
    ++p;
    while (*p != 0 && *p != L'"') ++p;
    if (*p == L'"') ++p;
  } else {
    while (*p != 0 && *p != L' ' && *p != L'\t') ++p;
  }
  std::string tail;
  (void)ToOem(p, tail);  // a character without an OEM form stays a '?', no name DOS can hold
  return tail;
}

}  // namespace

void Lock() { EnterCriticalSection(&g_state.section); }
void Unlock() { LeaveCriticalSection(&g_state.section); }

void StartWindows() {
  // A drive that is not ready is the tool's to report, never a dialogue box's.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  SetConsoleCtrlHandler(OnControl, TRUE);
  emu::SetCommandTail(TailOf(GetCommandLineW()));
}

}  // namespace win32

namespace sys {

void Lock() { win32::Lock(); }
void Unlock() { win32::Unlock(); }

void Exit(uint8_t code) { ExitProcess(code); }

}  // namespace sys

namespace plat {

void* Alloc(size_t bytes) {
  if (emu::g_testHooks != nullptr && emu::g_testHooks->RefuseAllocation()) return nullptr;
  return HeapAlloc(GetProcessHeap(), 0, bytes == 0 ? 1 : bytes);
}

void Free(void* block) {
  if (block != nullptr) HeapFree(GetProcessHeap(), 0, block);
}

FarAddress CodeAddress(const void* returnAddress) {
  // Relative to the program's image, so that it is the same on every run.
  const auto start = reinterpret_cast<uintptr_t>(GetModuleHandleW(nullptr));
  return static_cast<FarAddress>(reinterpret_cast<uintptr_t>(returnAddress) - start);
}

}  // namespace plat
