// The Linux start-up: the arguments become the DOS command tail and the tool runs.
#include <string>

#include "platform/emulation/emulation.h"
#include "platform/emulation/output.h"
#include "platform/linux/linux_internal.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  lnx::StartHost();
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail.push_back(' ');
    tail += argv[i];
  }
  emu::SetCommandTail(tail);  // joined by single spaces
  ToolMain();
  emu::EndProcess(0);
}
