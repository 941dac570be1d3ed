// SCREEN.COM, the DOSBox suite's helper: writes the text screen (B800h, as many
// columns as the video mode has, 25 rows) to the file named on its command line, one
// CR LF line per row with the trailing spaces dropped. "SCREEN /40" and "SCREEN /80"
// switch to the 40- or 80-column text mode instead.
#include <cstdint>

#include "platform/platform.h"

namespace {

uint8_t ScreenByte(uint16_t offset) {
  uint8_t value;
  asm volatile("movw $0xB800, %%ax\n\tmovw %%ax, %%fs\n\tmovb %%fs:(%%bx), %%al"
               : "=a"(value)
               : "b"(offset)
               : "memory");
  return value;
}

char g_name[80];
uint8_t g_text[82 * 25];

}  // namespace

extern const char kToolModule[] = "SCREEN";

void ToolMain() {
  uint16_t length = 0;
  const uint8_t* tail = plat::CommandTail(length);
  int n = 0;
  for (uint16_t i = 0; i < length && n < 79; ++i) {
    if (tail[i] != ' ') g_name[n++] = static_cast<char>(tail[i]);
  }
  plat::Regs r;
  if (n == 3 && g_name[0] == '\\') {  // "/40", which the platform gives as "\40"
    // Video mode 01h (40 columns) or 03h (80), through int 10h function 00h.
    r.ax = g_name[1] == '4' ? 0x0001 : 0x0003;
    plat::Int10(r);
    r = plat::Regs();
    r.ax = 0x4C00;
    plat::Int21(r);
  }
  r.ax = 0x0F00;
  plat::Int10(r);
  const int columns = r.ax >> 8;
  int out = 0;
  for (int row = 0; row < 25; ++row) {
    int end = out;
    for (int col = 0; col < columns; ++col) {
      g_text[out + col] = ScreenByte(static_cast<uint16_t>((row * columns + col) * 2));
      if (g_text[out + col] != ' ' && g_text[out + col] != 0) end = out + col + 1;
    }
    out = end;
    g_text[out++] = '\r';
    g_text[out++] = '\n';
  }
  r = plat::Regs();
  r.ax = 0x3C00;
  r.ptr = g_name;
  plat::Int21(r);
  const uint16_t handle = r.ax;
  r = plat::Regs();
  r.ax = 0x4000;
  r.bx = handle;
  r.cx = static_cast<uint16_t>(out);
  r.ptr = g_text;
  plat::Int21(r);
  r = plat::Regs();
  r.ax = 0x3E00;
  r.bx = handle;
  plat::Int21(r);
  r = plat::Regs();
  r.ax = 0x4C00;
  plat::Int21(r);
}
