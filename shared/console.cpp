#include "shared/console.h"

#include "abi/dos_abi.h"
#include "platform/platform.h"
#include "shared/bytes.h"
#include "shared/dos_calls.h"
#include "shared/dos_errors.h"

ConsoleState Console;
int16_t RuntimeCriticalNumber = 0;

namespace {

const char* g_moduleName = "";
uint8_t g_savedBreakState = 0;
plat::FarAddress g_savedVector = 0;
bool g_started = false;

struct Message {
  int16_t number;
  const char* text;
};

constexpr Message kMessages[] = {
    {5, "Illegal function call"},   {7, "Out of memory"},
    {14, "Out of string space"},    {25, "Device fault"},
    {27, "Out of paper"},           {52, "Bad file name or number"},
    {53, "File not found"},         {57, "Device I/O error"},
    {58, "File already exists"},    {61, "Disk full"},
    {62, "Input past end of file"}, {64, "Bad file name"},
    {67, "Too many files"},         {68, "Device unavailable"},
    {70, "Permission denied"},      {71, "Disk not ready"},
    {72, "Disk-media error"},       {73, "Feature unavailable"},
    {74, "Rename across disks"},    {75, "Path/File access error"},
    {76, "Path not found"},         {80, "Feature removed"},
};

bool IsConsoleHandle(uint16_t handle) {
  uint16_t information = 0;
  const DosAnswer answer = DosDeviceInformation(handle, information, DirectCall);
  // A character device that is console input or output.
  return !answer.failed && (information & dos::kDevCharacter) != 0 &&
         (information & (dos::kDevConsoleInput | dos::kDevConsoleOutput)) != 0;
}

void WriteStdout(uint8_t byte) {
  (void)DosWrite(1, &byte, 1, DirectCall);  // a failed write is ignored
}

// One byte of an item, with the column kept as the screen or the file sees it.
void EmitByte(uint8_t byte) {
  if (byte == '\r' || byte == '\n') {
    // A lone CR or LF inside an item would leave a file with a bare line break
    // or overwrite the console line: write it as a whole line end.
    if (Console.StdoutIsConsole) {
      BiosTeletype('\r');
      BiosTeletype('\n');
    } else {
      WriteStdout('\r');
      WriteStdout('\n');
    }
    Console.Column = 0;
    return;
  }
  if (Console.StdoutIsConsole) {
    BiosTeletype(byte);
  } else {
    WriteStdout(byte);
  }
  if (byte == '\v' || byte == '\f') {
    Console.Column = 0;
  } else if (byte == '\t') {
    Console.Column = static_cast<uint16_t>((Console.Column / 8 + 1) * 8);
  } else {
    ++Console.Column;
  }
  // The console moves to the next screen line once the line is full.
  if (Console.StdoutIsConsole && Console.Column >= Console.ScreenWidth) Console.Column = 0;
}

void LineEnd() {
  EmitByte('\r');  // written as CR LF, column 0
}

// On the console a control byte in an item (a name from a damaged project file can hold
// ESC sequences or backspaces) is shown as ^ and a letter, so that no name can clear the
// screen or overwrite what it shows; redirected output keeps the exact bytes.
bool ShownAsCaret(uint8_t byte) { return Console.StdoutIsConsole && (byte < 0x20 || byte == 0x7F); }

void WriteItem(const Str& text) {
  int shown = text.Len();
  for (int i = 0; i < text.Len(); ++i) shown += ShownAsCaret(text.Data()[i]) ? 1 : 0;
  const int room = Console.OutputWidth - Console.Column;
  if (Console.Column > 0 && shown > room) LineEnd();
  for (int i = 0; i < text.Len(); ++i) {
    const uint8_t byte = text.Data()[i];
    if (ShownAsCaret(byte)) {
      EmitByte('^');
      EmitByte(byte ^ 0x40);
    } else {
      EmitByte(byte);
    }
  }
}

// The fatal report goes out byte by byte, outside the item writer.
void RawWrite(const char* text) {
  for (; *text != 0; ++text) {
    const auto byte = static_cast<uint8_t>(*text);
    if (Console.StdoutIsConsole) {
      DosDirectOutput(byte);
    } else {
      WriteStdout(byte);
    }
  }
}

void Hex4(char* out, uint16_t value) {
  static const char kDigits[] = "0123456789ABCDEF";
  for (int i = 3; i >= 0; --i) {
    out[i] = kDigits[value & 0xF];
    value = static_cast<uint16_t>(value >> 4);
  }
}

void PutBack() {
  if (!g_started) return;
  g_started = false;
  DosSetBreakCheck(g_savedBreakState);
  DosSetCriticalVector(g_savedVector);
}

[[noreturn]] void Exit(uint8_t code) {
  PutBack();
  DosEndProcess(code);
}

}  // namespace

void DiscardTypedAhead() {
  while (BiosKeyWaiting()) (void)BiosReadKey();
}

const char* ErrorMessage(int16_t number) {
  for (const Message& m : kMessages) {
    if (m.number == number) return m.text;
  }
  return "";
}

int16_t FatalNumberOfDeviceFailure(int16_t number) {
  switch (number) {
    case kFatalDeviceUnavailable:  // the unit does not exist
    case kFatalDiskNotReady:       // not ready
    case kFatalDiskMediaError:     // unknown media
      return number;
    case kNumberLockViolation:
    case kNumberSharingViolation:
      return kFatalPermissionDenied;
    default:
      return kFatalDeviceIoError;
  }
}

int16_t FatalNumberOfResourceFailure(uint16_t dosCode) {
  if (dosCode == dos::kTooManyOpenFiles) return kFatalTooManyFiles;
  if (dosCode == dos::kInsufficientMemory) return kFatalOutOfMemory;
  return 0;
}

uint8_t RuntimeCriticalHandler(uint8_t /*ah*/, uint8_t code) {
  // The reader's failures are fatal: record which one, answer ignore, and let the
  // reader stop the tool with the matching report once DOS returns.
  RuntimeCriticalNumber = FatalNumberOfDeviceFailure(CriticalErrorNumber(code));
  return dos::kIgnore;
}

void StartTool(const char* moduleName) {
  g_moduleName = moduleName;
  Console.Column = 0;
  Console.StdinIsConsole = IsConsoleHandle(0);
  Console.StdoutIsConsole = IsConsoleHandle(1);
  const uint8_t columns = BiosColumns();
  Console.OutputWidth = columns < 80 ? 40 : 80;
  Console.ScreenWidth = columns == 0 ? 80 : columns;

  DosMajorVersion = DosMajorVersionNumber();

  g_savedBreakState = DosGetBreakCheck();
  DosSetBreakCheck(0);

  g_savedVector = DosGetCriticalVector();
  DosSetCriticalVector(plat::RuntimeHandlerAddress(RuntimeCriticalHandler));
  g_started = true;
}

void PrintItem(const Str& text) { WriteItem(text); }

void PrintLine(const Str& text) {
  WriteItem(text);
  LineEnd();
}

void EndRun() { Exit(0); }

void FatalError(int16_t number) {
  const plat::FarAddress where = plat::CodeAddress(__builtin_return_address(0));
  char address[10];
  Hex4(address, static_cast<uint16_t>(where >> 16));
  address[4] = ':';
  Hex4(address + 5, static_cast<uint16_t>(where));
  address[9] = 0;
  char module[9];
  int i = 0;
  for (; g_moduleName[i] != 0 && i < 8; ++i) module[i] = g_moduleName[i];
  for (; i < 8; ++i) module[i] = ' ';
  module[8] = 0;

  RawWrite("\r\n");
  RawWrite(ErrorMessage(number));
  RawWrite(" in module ");
  RawWrite(module);
  RawWrite(" at address ");
  RawWrite(address);
  RawWrite("\r\n");
  if (Console.StdinIsConsole && Console.StdoutIsConsole) {
    RawWrite("\r\n");
    RawWrite("Hit any key to return to system");
    DiscardTypedAhead();
    (void)BiosReadKey();
    DiscardTypedAhead();
    RawWrite("\r\n");
  }
  Exit(255);
}
