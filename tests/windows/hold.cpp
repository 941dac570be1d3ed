// A test helper of the Windows build: holds a file open as a program that shares it with
// no other (share mode 0), or with "shared" as one that lets others read, write and delete
// it (a delete then waits for the helper's close), runs a command on the helper's own
// standard streams meanwhile, and ends with the command's exit code once it ends, letting
// the file go. Exit code 1 without running the command when the file cannot be held or the
// command not started.
//
//   hold.exe [shared] FILE COMMAND-LINE
#include <windows.h>

#include <cwchar>
#include <string>

#include "helpers.h"

int wmain(int argc, wchar_t** argv) {
  const bool shared = argc > 1 && wcscmp(argv[1], L"shared") == 0;
  const int file = shared ? 2 : 1;
  if (argc < file + 2) return 1;
  const DWORD share = shared ? FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE : 0;
  const HANDLE held = CreateFileW(argv[file], GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (held == INVALID_HANDLE_VALUE) return 1;
  std::wstring command = After(GetCommandLineW(), file + 1);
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
