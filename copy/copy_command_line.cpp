/*
 * Splits the command tail at its first space into source pattern and destination, fills in
 * defaults and probes both on disk; a rejected argument is emptied and the other left non-empty,
 * because CopyRun picks its message by which is empty.
 */
#include "copy/copy_command_line.h"

#include "shared/command_tail.h"
#include "shared/dos_errors.h"
#include "shared/dos_search.h"
#include "shared/run_support.h"

void ReadCopyCommandLine(Str& SourcePattern, Str& DestDir) {
  const Str tail = ReadCommandTail();
  if (tail.Empty()) {
    SourcePattern = "";
    DestDir = "";
    return;
  }
  const int space = tail.FindByte(' ');
  if (space == 0) {
    SourcePattern = tail;
    DestDir = ".\\";
  } else {
    SourcePattern = tail.Left(space - 1);
    int rest = space;
    while (tail.At(rest) == ' ') ++rest;  // the tail has no trailing spaces
    DestDir = tail.Mid(rest, tail.Len() - rest + 1);
  }
  // A space still inside the destination means a third word.
  if (DestDir.FindByte(' ') != 0) {
    DestDir = "";
    SourcePattern = "xx";
    return;
  }
  if (SourcePattern.FindByte('.') == 0) SourcePattern.Append(".MAK");
  const int16_t found = FileExists(SourcePattern);
  EndOnDeviceFailure();
  if (found != -1) {
    SourcePattern = "";
    DestDir = "X";
    return;
  }
  // For "A.*" Find gives 2, so Left(1) keeps "A" and the pattern becomes "A.MAK".
  const int wild = SourcePattern.Find(".*");
  if (wild != 0) SourcePattern = SourcePattern.Left(wild - 1).Append(".MAK");
  if (DestDir.FindByte('*') != 0 || DestDir.FindByte('?') != 0) {
    DestDir = "";
    SourcePattern = "x";
    return;
  }
  // "B:" becomes "B:\", the root, not that drive's current directory.
  if (DestDir.Last() == ':') DestDir.Append("\\");
  // The match count is dropped; only the error flag rejects the directory.
  Str test = DestDir;
  test.Append("\\*.*");
  (void)CountMatches(test);
  EndOnDeviceFailure();
  if (LastErrorFlag() != 0) {
    SourcePattern = "x";
    DestDir = "";
    return;
  }
  if (DestDir.Last() != '\\') DestDir.Append("\\");
}
