// Keys from a pipe or a file, as the tools take them on every platform: one byte per key,
// a line end (LF, or CR LF) right after a key belongs to that key, a line end alone is
// Enter, and the end of input is a key with no code (which cancels).
#pragma once

#include <cstdint>

namespace emu {

// The next key as int 16h 00h gives it (scan code high, character low); readByte gives the
// next byte of standard input, or -1 at its end.
uint16_t NextStreamKey(int (*readByte)());

}  // namespace emu
