// The Windows start-up: the command line becomes the DOS command tail and the tool runs.
#include "platform/emulation/output.h"
#include "platform/platform.h"
#include "platform/win32/win32_internal.h"

int main() {
  win32::StartWindows();
  ToolMain();
  emu::EndProcess(0);
}
