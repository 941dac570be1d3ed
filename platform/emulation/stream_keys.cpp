/*
 * Turns input bytes into keys, keeping in g_dos.lineEnd between calls whether a line end may still
 * belong to the last key.
 */
#include "platform/emulation/stream_keys.h"

#include "platform/emulation/state.h"

namespace emu {

uint16_t NextStreamKey(int (*readByte)()) {
  for (;;) {
    const int b = readByte();
    if (b < 0) return 0;
    const LineEnd before = g_dos.lineEnd;
    g_dos.lineEnd = LineEnd::None;
    // So "a", CR, LF, "b" gives just a and b, while a second LF is Enter.
    if (b == '\n' && before != LineEnd::None) continue;
    if (b == '\r' && before == LineEnd::AfterKey) {
      g_dos.lineEnd = LineEnd::AfterCr;
      continue;
    }
    if (b == '\n') return 0x1C0D;
    if (b == '\r') {
      g_dos.lineEnd = LineEnd::AfterCr;
      return 0x1C0D;
    }
    g_dos.lineEnd = LineEnd::AfterKey;
    return static_cast<uint16_t>(b);
  }
}

}  // namespace emu
