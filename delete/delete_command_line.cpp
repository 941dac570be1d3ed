/*
 * Takes the whole command tail as one project name or pattern, rejecting a tail with a space. The
 * existence test sees ".*" as typed; only afterwards does it become ".MAK".
 */
#include "delete/delete_command_line.h"

#include "shared/command_tail.h"
#include "shared/dos_search.h"

void ReadDeleteCommandLine(Str& SourcePattern) {
  const Str tail = ReadCommandTail();
  if (tail.FindByte(' ') != 0) {
    SourcePattern = "";
    return;
  }
  SourcePattern = tail;
  if (SourcePattern.FindByte('.') == 0) SourcePattern.Append(".MAK");
  if (FileExists(SourcePattern) != -1) {
    SourcePattern = "1";
    return;
  }
  const int wild = SourcePattern.Find(".*");
  if (wild != 0) SourcePattern = SourcePattern.Left(wild - 1).Append(".MAK");
}
