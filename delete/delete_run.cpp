/*
 * Expands the pattern into project files, asks about each one, and deletes the confirmed project
 * and then its members. Each project is read into the shared ProjectMembers and MemberCount before
 * the question, so the names are still known once the project file is gone. A failed deletion ends
 * the run, leaving later files in place.
 */
#include "delete/delete_run.h"

#include "delete/delete_command_line.h"
#include "delete/file_delete.h"
#include "shared/console.h"
#include "shared/dos_errors.h"
#include "shared/dos_search.h"
#include "shared/project_file.h"
#include "shared/run_support.h"

namespace {

void DeleteAndCheck(const Str& path) {
  DeleteOneFile(path);
  if (LastErrorFlag() != 0) {
    PrintLine("Error occured while attemping Delete");
    EndRun();
  }
}

}  // namespace

void DeleteRun() {
  StartTool("PRJZAP");
  ProjectMembers.Resize(kProjectSlots);
  Str SourcePattern;
  ReadDeleteCommandLine(SourcePattern);
  PrintLine("");
  if (SourcePattern.Empty()) {
    PrintLine("Invalid Velmora .MAK File");
    PrintLine("Format is 'PRJZAP sourcefile'");
    EndRun();
  }
  if (SourcePattern == "1") {
    PrintLine("File not Found");
    PrintLine("Format is 'PRJZAP filetodelete'");
    EndRun();
  }

  StrList MatchNames;
  const int16_t MatchCount = ExpandPattern(SourcePattern, MatchNames);
  const Str SourceDir = DirectoryPrefix(SourcePattern);

  for (int i = 1; i <= MatchCount; ++i) {
    const Str projectPath = SourceDir + MatchNames[i];
    ReadProjectOrEnd(projectPath, MatchNames[i]);
    PrintLine("");
    PrintItem("You are about to delete ");
    PrintItem(projectPath);
    PrintLine(" and all of its forms.");
    PrintLine("Are you sure? (Press 'Y', anything else cancels)");
    const int16_t key = ReadKey();
    // ReadKey gives a negative number for a key without a character code, so such a key cancels
    // too; cancelling skips this project only.
    if (key != 'Y' && key != 'y') continue;

    PrintItem("Deleting ");
    PrintLine(projectPath);
    DeleteAndCheck(projectPath);
    const int16_t members = MemberCount;
    for (int j = 1; j <= members; ++j) {
      const Str memberPath = SourceDir + ProjectMembers[j];
      if (FileExists(memberPath) == -1) {
        PrintItem("  Deleting ");
        PrintLine(memberPath);
        DeleteAndCheck(memberPath);
      } else {
        // A missing member is reported and the loop goes on, unlike a failed deletion; a device
        // failure is dealt with first, before the file is called missing.
        EndOnDeviceFailure();
        PrintItem("  File ");
        PrintItem(memberPath);
        PrintLine(" not found");
      }
    }
  }
  EndRun();
}
