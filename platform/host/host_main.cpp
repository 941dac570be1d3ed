// The host start-up: the arguments become the DOS command tail, joined by single
// spaces with every "/" read as "\", and the tool runs.
#include <string>

#include "platform/host/host_internal.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  host::StartHost();
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail.push_back(' ');
    tail += argv[i];
  }
  hosttest::SetCommandTail(tail);
  ToolMain();
  host::Exit(0);
}
