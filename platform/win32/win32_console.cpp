// The Windows console: the raw write of the output the emulation holds back (on a console
// as the characters the OEM bytes stand for), keys from the console input through
// ReadConsoleInputW, keys from a pipe or a file by the rules every platform shares, and the
// console's width.

#include "platform/emulation/bios_keys.h"
#include "platform/emulation/stream_keys.h"
#include "platform/emulation/system.h"
#include "platform/platform.h"
#include "platform/win32/win32_internal.h"

namespace win32 {
namespace {

DWORD g_savedMode = 0;
bool g_modeChanged = false;  // under the lock

HANDLE StandardHandle(int which) { return reinterpret_cast<HANDLE>(sys::StandardStream(which)); }

void WriteAll(HANDLE h, const char* data, size_t size) {
  while (size > 0) {
    DWORD put = 0;
    if (::WriteFile(h, data, static_cast<DWORD>(size), &put, nullptr) == 0 || put == 0) return;  // ignored
    data += put;
    size -= put;
  }
}

// The length of the part of an OEM text that ends on a whole character: in a double-byte
// code page a lead byte at the end waits for the byte that completes it, which the next
// write brings (the core writes a name to the screen a byte at a time).
size_t WholeCharacters(const char* data, size_t size) {
  static const UINT page = GetOEMCP();
  size_t i = 0;
  while (i < size) {
    const size_t step = IsDBCSLeadByteEx(page, static_cast<BYTE>(data[i])) != 0 ? 2 : 1;
    if (i + step > size) break;
    i += step;
  }
  return i;
}

// OEM text onto a console as the characters it stands for, so that a console set to another
// code page (chcp 65001, a UTF-8 terminal) shows names as they were read.
void WriteConsoleText(HANDLE h, const char* data, size_t size) {
  wchar_t wide[sys::kMostOutput];
  const int n = MultiByteToWideChar(CP_OEMCP, 0, data, static_cast<int>(size), wide, static_cast<int>(sys::kMostOutput));
  const wchar_t* at = wide;
  DWORD left = n > 0 ? static_cast<DWORD>(n) : 0;
  while (left > 0) {
    DWORD put = 0;
    if (WriteConsoleW(h, at, left, &put, nullptr) == 0 || put == 0) {
      if (at == wide) WriteAll(h, data, size);  // not a console after all: the bytes as they are
      return;
    }
    at += put;
    left -= put;
  }
}

int ReadByte() {
  uint8_t b = 0;
  DWORD got = 0;
  if (::ReadFile(StandardHandle(0), &b, 1, &got, nullptr) == 0 || got == 0) return -1;
  return b;
}

// Console input one key at a time, no line editing and no echo; Ctrl-C still raises the
// console's Ctrl-C event, which ends the tool after the mode is put back.
void EnterKeyMode(HANDLE in) {
  Locked locked;
  if (g_modeChanged) return;
  if (GetConsoleMode(in, &g_savedMode) == 0) return;
  if (SetConsoleMode(in, ENABLE_PROCESSED_INPUT) != 0) g_modeChanged = true;
}

bool IsModifier(WORD key) {
  return key == VK_SHIFT || key == VK_CONTROL || key == VK_MENU || key == VK_CAPITAL || key == VK_NUMLOCK ||
         key == VK_SCROLL || key == VK_LWIN || key == VK_RWIN;
}

// The character a key event carries, in the OEM code page.
void CharacterOf(const KEY_EVENT_RECORD& key, emu::PcKey& pc) {
  if (key.uChar.UnicodeChar == 0) return;
  std::string oem;
  const wchar_t wide[] = {key.uChar.UnicodeChar, 0};
  pc.hasCharacter = true;
  pc.character = '?';  // a character without an OEM form is still no Y
  if (ToOem(wide, oem) && oem.size() == 1 && oem[0] != 0) pc.character = static_cast<uint8_t>(oem[0]);
}

// One key from the console as int 16h 00h gives it (scan code and character). The console
// reports presses, the shift keys held and the character the layout made; Alt with a
// letter is an extended key, as on DOS, whatever character Windows puts with it.
uint16_t ReadConsoleKey(HANDLE in) {
  for (;;) {
    INPUT_RECORD record{};
    DWORD got = 0;
    if (ReadConsoleInputW(in, &record, 1, &got) == 0 || got == 0) return 0;
    if (record.EventType != KEY_EVENT) continue;
    const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
    emu::PcKey pc;
    if (!key.bKeyDown) {
      // The character typed as Alt and digits of the keypad comes as Alt is let go.
      if (key.wVirtualKeyCode != VK_MENU) continue;
      pc.released = true;
      CharacterOf(key, pc);
    } else {
      if (IsModifier(key.wVirtualKeyCode)) continue;
      const DWORD state = key.dwControlKeyState;
      pc.scan = static_cast<uint8_t>(key.wVirtualScanCode & 0xFF);
      pc.grey = (state & ENHANCED_KEY) != 0;
      pc.shift = (state & SHIFT_PRESSED) != 0;
      pc.ctrl = (state & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) != 0;
      pc.alt = (state & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) != 0;
      CharacterOf(key, pc);
    }
    uint16_t code = 0;
    if (emu::BiosKeyOf(pc, code)) return code;
  }
}

// Keys typed ahead are what the console input holds when the prompt asks: on Windows one
// flush of the console input throws them away, and a key pressed after it is the answer.
// Wine's console is fed from its terminal by a thread of its own, which starts reading the
// terminal only when input is first waited for and takes up to a fifth of a second more,
// so there a key typed before the prompt can reach the input after a flush. Only under
// Wine, then, the input is emptied until nothing has come for a tenth of a second, and the
// first time for at least half a second; a key held down (repeating) ends it after a few
// seconds all the same.
constexpr ULONGLONG kQuietMs = 100;
constexpr ULONGLONG kFirstWaitMs = 500;
constexpr ULONGLONG kMostMs = 3000;
bool g_inputWaitedFor = false;

// Wine's ntdll exports its version; Windows' has no such function.
bool UnderWine() {
  static const bool wine = [] {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
  }();
  return wine;
}

void DiscardTypedAhead(HANDLE in) {
  FlushConsoleInputBuffer(in);
  if (!UnderWine()) return;
  const ULONGLONG least = g_inputWaitedFor ? 0 : kFirstWaitMs;
  g_inputWaitedFor = true;
  const ULONGLONG start = GetTickCount64();
  ULONGLONG last = start;
  for (;;) {
    const ULONGLONG now = GetTickCount64();
    if (now - start >= kMostMs) return;
    ULONGLONG until = last + kQuietMs;
    if (until < start + least) until = start + least;
    if (now >= until) return;
    const bool signalled = WaitForSingleObject(in, static_cast<DWORD>(until - now)) == WAIT_OBJECT_0;
    DWORD pending = 0;
    if (GetNumberOfConsoleInputEvents(in, &pending) != 0 && pending > 0) {
      FlushConsoleInputBuffer(in);
      last = GetTickCount64();
    } else if (signalled) {
      Sleep(10);  // signalled with nothing to read: no busy wait
    }
  }
}

}  // namespace

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return GetConsoleMode(handle, &mode) != 0;
}

void RestoreConsole() {
  Locked locked;
  if (g_modeChanged) SetConsoleMode(StandardHandle(0), g_savedMode);
  g_modeChanged = false;
}

}  // namespace win32

namespace sys {

size_t PutOutput(const char* bytes, size_t count) {
  const HANDLE out = win32::StandardHandle(1);
  static const bool console = win32::IsConsole(out);
  if (!console) {
    win32::WriteAll(out, bytes, count);  // redirected: the exact bytes
    return count;
  }
  const size_t whole = win32::WholeCharacters(bytes, count);
  win32::WriteConsoleText(out, bytes, whole);
  return whole;
}

bool ShowsOutputAtOnce() { return win32::IsConsole(win32::StandardHandle(1)); }

void RestoreConsole() { win32::RestoreConsole(); }

bool KeyWaiting() {
  // Keys typed ahead are thrown away here; from a pipe or a file every byte is an answer,
  // never typed ahead.
  const HANDLE in = win32::StandardHandle(0);
  if (win32::IsConsole(in)) win32::DiscardTypedAhead(in);
  return false;
}

uint16_t ReadKey() {
  const HANDLE in = win32::StandardHandle(0);
  if (!win32::IsConsole(in)) return emu::NextStreamKey(win32::ReadByte);
  win32::EnterKeyMode(in);
  const uint16_t key = win32::ReadConsoleKey(in);
  win32::RestoreConsole();
  return key;
}

unsigned ConsoleColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(win32::StandardHandle(1), &info) != 0) {
    const int width = info.srWindow.Right - info.srWindow.Left + 1;
    if (width > 0) return static_cast<unsigned>(width);
  }
  return 80;
}

}  // namespace sys
