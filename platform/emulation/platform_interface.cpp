// The platform interface the core calls, as every system under the emulation answers it:
// int 21h through the emulation, the BIOS keyboard and video calls over the system's
// console, the command tail, and the questions the copy asks of files.
#include <string>

#include "platform/emulation/emulation.h"
#include "platform/emulation/critical.h"
#include "platform/emulation/identities.h"
#include "platform/emulation/output.h"
#include "platform/emulation/state.h"
#include "platform/emulation/system.h"
#include "platform/platform.h"

namespace emu {

void SetCommandTail(const std::string& tail) {
  g_dos.tail = tail;
  for (char& c : g_dos.tail) {
    if (c == '/') c = '\\';
  }
  g_dos.tail.push_back('\r');
}

}  // namespace emu

namespace plat {

void Int21(Regs& r) { emu::Dispatch21(r); }

void Int16(Regs& r) {
  const uint8_t function = static_cast<uint8_t>(r.ax >> 8);
  if (function == 0x01) {
    r.zero = !sys::KeyWaiting();
  } else if (function == 0x00) {
    emu::FlushOutput();  // what asks for the key is on the screen before the tool waits
    r.ax = sys::ReadKey();
    emu::g_dos.catchUp = true;  // the wait was a file step's end
  }
}

void Int10(Regs& r) {
  const uint8_t function = static_cast<uint8_t>(r.ax >> 8);
  if (function == 0x0E) {
    const auto byte = static_cast<uint8_t>(r.ax);
    emu::WriteOutput(&byte, 1);
  } else if (function == 0x0F) {
    unsigned columns = sys::ConsoleColumns();
    if (columns > 255) columns = 255;
    r.ax = static_cast<uint16_t>((columns << 8) | (columns < 80 ? 1 : 3));
    r.bx = 0;
  }
}

const uint8_t* CommandTail(uint16_t& length) {
  // A tail never wraps: one longer than a 16-bit length can say is cut to the most it can,
  // which the core then refuses as it refuses any tail past its string limit.
  const size_t size = emu::g_dos.tail.size() - 1;
  length = static_cast<uint16_t>(size > 0xFFFF ? 0xFFFF : size);
  return reinterpret_cast<const uint8_t*>(emu::g_dos.tail.data());
}

FarAddress ServicesHandlerAddress(CriticalHandler handler) {
  emu::SetCoreHandler(emu::kServicesHandler, handler);
  return emu::kServicesHandler;
}

FarAddress RuntimeHandlerAddress(CriticalHandler handler) {
  emu::SetCoreHandler(emu::kRuntimeHandler, handler);
  return emu::kRuntimeHandler;
}

bool FileKey(const char* path, uint8_t* key, uint16_t& length, uint16_t& failure) {
  return emu::FileKey(path, key, length, failure);
}

bool OpenFileKey(uint16_t handle, const char* /*path*/, uint8_t* key, uint16_t& length) {
  return emu::OpenFileKey(handle, key, length);
}

}  // namespace plat
