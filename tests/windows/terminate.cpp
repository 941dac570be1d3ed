// A test helper of the Windows build: runs a command, and once a file of its being written
// aside in a directory (".NAME.prjdup-...") holds at least a given number of bytes, ends
// the command with TerminateProcess, as a task manager or a job's time limit does, with no
// chance to clean up. Exit code 0 when it did so while the file was being written, 2 when
// the command ended first, 1 on bad usage or a failed start.
//
//   terminate.exe DIRECTORY BYTES COMMAND-LINE
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "helpers.h"

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) return 1;
  const std::wstring dir = argv[1];
  const long long bytes = wcstoll(argv[2], nullptr, 10);
  std::wstring command = After(GetCommandLineW(), 3);
  STARTUPINFOW start{};
  start.cb = sizeof start;
  PROCESS_INFORMATION child{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &start, &child)) {
    return 1;
  }
  for (;;) {
    if (WaitForSingleObject(child.hProcess, 0) == WAIT_OBJECT_0) return 2;
    if (WrittenAside(dir) >= bytes) break;
    Sleep(1);
  }
  SuspendThread(child.hThread);  // then, while it is certainly in the middle of the copy
  const bool writing = WrittenAside(dir) >= bytes;
  TerminateProcess(child.hProcess, 9);
  WaitForSingleObject(child.hProcess, INFINITE);
  return writing ? 0 : 2;
}
