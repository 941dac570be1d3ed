// A scratch directory, the test hooks of the emulated platform, and the end of the tool as
// an exception.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/testing/test_api.h"
#include "shared/console.h"

using emutest::ToolEnded;

inline std::string& FuzzOutput() {
  static std::string out;
  return out;
}

// Once per process: a scratch directory as the current directory.
inline void FuzzStart() {
  static bool started = false;
  if (started) return;
  started = true;
  char pattern[] = "/tmp/prjfuzz.XXXXXX";
  if (mkdtemp(pattern) == nullptr || chdir(pattern) != 0) std::abort();
}

// Before every input: a fresh DOS view and a console as a redirected run has it.
inline void FuzzReset(const char* module) {
  emutest::Reset();
  // Without watches: ending one input's watches waits for the kernel's grace period (often
  // 10 ms), which would take most of the fuzzing time; the inputs are command lines and
  // project files, whose paths the rule of time answers alike.
  emutest::UseWatches(false);
  emutest::CaptureOutput(&FuzzOutput());
  emutest::SetExitHook([](int code) { throw ToolEnded{code}; });
  FuzzOutput().clear();
  StartTool(module);
  Console = ConsoleState();
}

#define FUZZ_CHECK(condition) \
  do {                        \
    if (!(condition)) std::abort(); \
  } while (0)
