#include "platform/emulation/stream_keys.h"

namespace emu {
namespace {

enum class LineEnd { None, AfterKey, AfterCr };
LineEnd g_lineEnd = LineEnd::None;

}  // namespace

uint16_t NextStreamKey(int (*readByte)()) {
  for (;;) {
    const int b = readByte();
    if (b < 0) return 0;
    const LineEnd before = g_lineEnd;
    g_lineEnd = LineEnd::None;
    if (b == '\n' && before != LineEnd::None) continue;
    if (b == '\r' && before == LineEnd::AfterKey) {
      g_lineEnd = LineEnd::AfterCr;
      continue;
    }
    if (b == '\n') return 0x1C0D;
    if (b == '\r') {
      g_lineEnd = LineEnd::AfterCr;
      return 0x1C0D;
    }
    g_lineEnd = LineEnd::AfterKey;
    return static_cast<uint16_t>(b);
  }
}

void ResetStreamKeys() { g_lineEnd = LineEnd::None; }

}  // namespace emu
