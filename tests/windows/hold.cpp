// A test helper of the Windows build: holds a file open as a program that shares it with
// no other (share mode 0), runs a command on the helper's own standard streams meanwhile,
// and ends with the command's exit code once it ends, letting the file go. Exit code 1
// without running the command when the file cannot be held or the command not started.
//
//   hold.exe FILE COMMAND-LINE
#include <windows.h>

#include <string>

#include "helpers.h"

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 1;
  const HANDLE held = CreateFileW(argv[1], GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (held == INVALID_HANDLE_VALUE) return 1;
  std::wstring command = After(GetCommandLineW(), 2);
  STARTUPINFOW start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  start.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  start.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION child{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start, &child)) {
    return 1;
  }
  WaitForSingleObject(child.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(child.hProcess, &code);
  CloseHandle(held);
  return static_cast<int>(code);
}
