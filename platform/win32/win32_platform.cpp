// The Windows platform's front: int 21h through the DOS emulation, the command tail as
// Windows hands it over (unparsed, as DOS does), memory from the process heap, and the
// start and end of the process.
#include <string>

#include "platform/emulation/critical.h"
#include "platform/emulation/emulation.h"
#include "platform/emulation/system.h"
#include "platform/platform.h"
#include "platform/win32/win32_internal.h"

namespace win32 {
namespace {

std::string g_tail = "\r";

// Ctrl-C, Ctrl-Break or the console closing: no partial copy is left, what was printed is
// shown, the console mode is put back, and the tool ends as Ctrl-C ends a program.
BOOL WINAPI OnControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  RemovePartialFiles();
  WritePendingOutput();
  RestoreConsole();
  ExitProcess(STATUS_CONTROL_C_EXIT);
}

// What follows the program's name on its command line, in the OEM code page, every "/"
// read as "\", with the CR that ends a DOS command tail.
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
  for (char& c : tail) {
    if (c == '/') c = '\\';
  }
  tail.push_back('\r');
  return tail;
}

}  // namespace

void StartWindows() {
  // A drive that is not ready is the tool's to report, never a dialogue box's.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  SetConsoleCtrlHandler(OnControl, TRUE);
  g_tail = TailOf(GetCommandLineW());
}

}  // namespace win32

namespace sys {

void EndProcess(uint8_t code) {
  FlushOutput();
  win32::RestoreConsole();
  emu::CloseAllFiles();
  ExitProcess(code);
}

}  // namespace sys

namespace plat {

void Int21(Regs& r) { emu::Dispatch21(r); }

const uint8_t* CommandTail(uint16_t& length) {
  const size_t size = win32::g_tail.size() - 1;
  length = static_cast<uint16_t>(size > 0xFFFF ? 0xFFFF : size);
  return reinterpret_cast<const uint8_t*>(win32::g_tail.data());
}

void* Alloc(size_t bytes) { return HeapAlloc(GetProcessHeap(), 0, bytes == 0 ? 1 : bytes); }

void Free(void* block) {
  if (block != nullptr) HeapFree(GetProcessHeap(), 0, block);
}

FarAddress ServicesHandlerAddress() { return emu::kServicesHandler; }
FarAddress RuntimeHandlerAddress() { return emu::kRuntimeHandler; }

int SameFile(uint16_t handle, const char* path) { return emu::SameFile(handle, path); }

bool FileKey(const char* path, uint8_t* key, uint16_t& length) { return emu::FileKey(path, key, length); }

bool RoomForRunRecord() { return true; }

FarAddress CodeAddress(const void* returnAddress) {
  // Relative to the program's image, so that it is the same on every run.
  const auto start = reinterpret_cast<uintptr_t>(GetModuleHandleW(nullptr));
  return static_cast<FarAddress>(reinterpret_cast<uintptr_t>(returnAddress) - start);
}

}  // namespace plat
