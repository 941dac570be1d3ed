/*
 * Turns the command tail into a project pattern, testing that it matches something before ".*" is
 * rewritten.
 */
#include "delete/delete_command_line.h"

#include "shared/command_tail.h"
#include "shared/dos_search.h"
#include "shared/run_support.h"

void ReadDeleteCommandLine(Str& SourcePattern) {
  const Str tail = ReadCommandTail();
  if (tail.FindByte(' ') != 0) {
    SourcePattern = "";
    return;
  }
  SourcePattern = tail;
  if (SourcePattern.FindByte('.') == 0) SourcePattern.Append(".MAK");
  const int16_t found = FileExists(SourcePattern);
  EndOnDeviceFailure();
  if (found != -1) {
    SourcePattern = "1";
    return;
  }
  // Positions count from 1: in SALES.* the match is at 6, so Left(5) keeps SALES, giving
  // SALES.MAK.
  const int wild = SourcePattern.Find(".*");
  if (wild != 0) SourcePattern = SourcePattern.Left(wild - 1).Append(".MAK");
}
