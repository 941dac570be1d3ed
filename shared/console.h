// Console output and process end: the item writer with its line-fit test, the
// normal end and the fatal error report.
#pragma once

#include <cstdint>

class Str;

// Error numbers that the fatal error report can name (kFatal: not to be mistaken for the
// DOS error codes of abi/dos_abi.h, which are other numbers).
enum FatalNumber : int16_t {
  kFatalIllegalFunctionCall = 5,
  kFatalOutOfMemory = 7,
  kFatalOutOfStringSpace = 14,
  kFatalDeviceIoError = 57,
  kFatalTooManyFiles = 67,
  kFatalDeviceUnavailable = 68,
  kFatalPermissionDenied = 70,
  kFatalDiskNotReady = 71,
  kFatalDiskMediaError = 72,
  kFatalPathFileAccessError = 75,
  kFatalPathNotFound = 76,
};

struct ConsoleState {
  uint8_t OutputWidth = 80;
  uint8_t ScreenWidth = 80;  // where the console itself wraps a long line
  // Wider than the 8 bits a column needs on screen: a redirected line can be longer than
  // 255 characters (a long member name), and a wrapped count would misfit the next item.
  uint16_t Column = 0;
  bool StdoutIsConsole = false;
  bool StdinIsConsole = false;
};
extern ConsoleState Console;

// Sets up the console state, switches the Ctrl-Break check off and installs the
// run-time critical-error handler. Each tool calls it first, with its module name.
void StartTool(const char* moduleName);

void PrintItem(const Str& text);
void PrintLine(const Str& text);
[[noreturn]] void EndRun();
[[noreturn]] void FatalError(int16_t number);

// Reads and throws away keys typed ahead (BIOS keyboard, int 16h 01h and 00h).
void DiscardTypedAhead();

// The fatal error number that names a device failure, from the error number a
// critical-error handler made of it: "Disk not ready", "Device I/O error", ...
int16_t FatalNumberOfDeviceFailure(int16_t number);

// The fatal error number that names a failure of the system's own resources, from the
// DOS error code of a call that it stopped ("Too many files" for no free handle, "Out of
// memory" for no memory); 0 for any other code.
int16_t FatalNumberOfResourceFailure(uint16_t dosCode);

// The message text of an error number ("" for a number without one).
const char* ErrorMessage(int16_t number);

// Set by the run-time critical-error handler while the project file reader runs;
// the reader turns it into the fatal error number of the failure.
extern int16_t RuntimeCriticalNumber;
// The run-time critical-error handler, which StartTool installs: it sets
// RuntimeCriticalNumber and answers ignore (0).
uint8_t RuntimeCriticalHandler(uint8_t ah, uint8_t code);
