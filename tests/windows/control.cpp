// A test helper of the Windows build: runs a command on the helper's console, and once a
// file of its being written aside in a directory (".NAME.prjdup-...") holds at least a
// given number of bytes, once a text shows in the command's output, or once a file exists
// (which the helper then removes, to say that the event is raised), raises a console
// control event on it (Ctrl-C, Ctrl-Break), as a user pressing the keys does. The command's
// output passes through to the helper's own. Exit code 0 when the event was raised while
// the command ran (its exit code then shows on standard error as "exit code 0x...", in
// hex), 2 when the command ended first, 3 when the system raised no such event, 1 on bad
// usage or a failed start.
//
//   control.exe c|break file DIRECTORY BYTES COMMAND-LINE
//   control.exe c|break text TEXT COMMAND-LINE
//   control.exe c|break exists FILE COMMAND-LINE
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

#include "helpers.h"

namespace {

// The event is raised on every process of the console, this one too, which lives on.
BOOL WINAPI Survive(DWORD) { return TRUE; }

void Relay(HANDLE from, HANDLE to, std::string& seen, size_t most) {
  char buffer[4096];
  DWORD got = 0, put = 0;
  if (ReadFile(from, buffer, sizeof buffer, &got, nullptr) == 0 || got == 0) return;
  WriteFile(to, buffer, got, &put, nullptr);
  if (seen.size() < most) seen.append(buffer, got);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 5) return 1;
  const bool brk = wcscmp(argv[1], L"break") == 0;
  const bool byText = wcscmp(argv[2], L"text") == 0;
  const bool byFile = wcscmp(argv[2], L"exists") == 0;
  const std::wstring dir = argv[3];
  const long long bytes = byText || byFile ? 0 : wcstoll(argv[4], nullptr, 10);
  char text[512] = {};
  WideCharToMultiByte(CP_OEMCP, 0, argv[3], -1, text, sizeof text - 1, nullptr, nullptr);
  std::wstring command = After(GetCommandLineW(), byText || byFile ? 4 : 5);
  // The standard streams as given; a console of its own when the helper has none (its
  // streams redirected, as under a test), for the command to share.
  const HANDLE in = GetStdHandle(STD_INPUT_HANDLE), out = GetStdHandle(STD_OUTPUT_HANDLE),
               err = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) == 0 && GetConsoleWindow() == nullptr) AllocConsole();
  SetConsoleCtrlHandler(Survive, TRUE);

  STARTUPINFOW start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = in;
  start.hStdOutput = out;
  start.hStdError = err;
  HANDLE readOut = nullptr, childOut = nullptr;
  if (byText) {
    // The command's output through a pipe, to be watched for the text.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    if (!CreatePipe(&readOut, &childOut, &inherit, 0)) return 1;
    SetHandleInformation(readOut, HANDLE_FLAG_INHERIT, 0);
    start.hStdOutput = childOut;
  }
  PROCESS_INFORMATION child{};
  // The event goes to every process of the console (Wine raises none on a process group).
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start, &child)) {
    return 1;
  }
  bool raised = false;
  if (byText) {
    CloseHandle(childOut);
    std::string seen;
    for (;;) {
      const size_t before = seen.size();
      Relay(readOut, out, seen, 1 << 20);
      if (seen.size() == before) break;  // the command's output ended
      if (!raised && seen.find(text) != std::string::npos) {
        raised = WaitForSingleObject(child.hProcess, 0) != WAIT_OBJECT_0 &&
                 GenerateConsoleCtrlEvent(brk ? CTRL_BREAK_EVENT : CTRL_C_EVENT, 0);
      }
    }
  } else {
    for (;;) {
      if (WaitForSingleObject(child.hProcess, 0) == WAIT_OBJECT_0) return 2;
      if (byFile ? GetFileAttributesW(dir.c_str()) != INVALID_FILE_ATTRIBUTES : WrittenAside(dir) >= bytes) break;
      Sleep(1);
    }
    raised = GenerateConsoleCtrlEvent(brk ? CTRL_BREAK_EVENT : CTRL_C_EVENT, 0);
    if (!raised) {
      TerminateProcess(child.hProcess, 1);
      return 3;
    }
    if (byFile) DeleteFileW(dir.c_str());
  }
  WaitForSingleObject(child.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(child.hProcess, &code);
  char report[40];
  const int n = std::snprintf(report, sizeof report, "exit code 0x%08lx\n", static_cast<unsigned long>(code));
  DWORD put = 0;
  WriteFile(err, report, static_cast<DWORD>(n), &put, nullptr);
  return raised ? 0 : 2;
}
