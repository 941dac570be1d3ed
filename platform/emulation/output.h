// Standard output held back until a flush, and the end of the process, written once for
// every system under the emulation; the system gives the raw write, its lock, the console
// put back and the exit (system.h).
#pragma once

#include <cstddef>
#include <cstdint>

namespace emu {

// Output to standard output: held back and written in large pieces; where standard output
// shows each piece as it comes (a terminal, a console), at each line end.
void WriteOutput(const uint8_t* bytes, size_t count);
// What is held, out now (before the tool reads a key or opens a file).
void FlushOutput();
// The same from an interruption, as it ends the process: on Linux safe in a signal
// handler; on Windows under the lock the control handler holds.
void WritePendingOutput();
// Forgets what is held (tests).
void ResetOutput();

// 4Ch and the end of a tool: what is held is written, the console put back, every file
// closed (so that a file being written takes its name), then the system ends the process.
[[noreturn]] void EndProcess(uint8_t code);

}  // namespace emu
