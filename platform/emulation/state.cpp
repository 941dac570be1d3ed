/*
 * Starts the emulation with handles 0 to 2 on the system's standard streams and the others below
 * kFirstFileHandle open on NUL.
 */
#include "platform/emulation/state.h"

namespace emu {

State::State() {
  for (int i = 0; i < kFirstFileHandle; ++i) {
    handles[i].open = true;
    handles[i].native = i < 3 ? sys::StandardStream(i) : sys::kNoNative;
    handles[i].device = i < 3 ? Device::None : Device::Nul;
  }
  handles[0].access = dos::kOpenRead;
  handles[1].access = handles[2].access = dos::kOpenWrite;
}

State g_dos;

}  // namespace emu
