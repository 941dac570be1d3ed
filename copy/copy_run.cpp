#include "copy/copy_run.h"

#include "copy/copy_command_line.h"
#include "copy/copy_record.h"
#include "copy/file_copy.h"
#include "platform/platform.h"
#include "shared/console.h"
#include "shared/dos_errors.h"
#include "shared/dos_search.h"
#include "shared/project_file.h"
#include "shared/run_support.h"

namespace {

// The name a member gets in the destination: what follows the last "\" or "/" of
// its name, at most 12 characters. Both separators count, since the platform takes
// either; otherwise a member such as ..\X.FRM or SUB/X.FRM would be written outside
// the destination directory or into a subdirectory of it.
Str DestNameOf(const Str& member) {
  for (int k = member.Len(); k >= 1; --k) {
    if (member.At(k) == '\\' || member.At(k) == '/') return member.Mid(k + 1, 12);
  }
  return member;
}

// The files of the project being copied, none of which a copy may overwrite, and what
// this run has written, each destination with the file it was written from.
KeyTable ProjectFiles;
KeyTable Written;

// What a project can need beside the record: its file, read whole, and as much again for
// its members' names and keys.
constexpr size_t kProjectRoom = 2 * static_cast<size_t>(kMaxProjectFileSize);

// Whether memory has room for a whole project beside the run's record. The record keeps
// earlier projects' copies only then: blocks it keeps would otherwise be scattered through
// memory a later project needs (a DOS segment never has that room, so the DOS programs
// keep one project's copies).
bool RoomBesideTheRecord() {
  void* room = plat::Alloc(kProjectRoom);
  if (room == nullptr) return false;
  plat::Free(room);
  return true;
}

void CopyAndCheck(const Str& source, const Str& dest) {
  PrintItem("  Copying ");
  PrintItem(source);
  PrintItem(" to ");
  PrintLine(dest);
  // A destination that is a file of this project, or that this run wrote from another
  // file, would lose that file's bytes: refused before anything is created.
  Str sourceKey;
  Str destKey;
  const bool sourceKnown = FileKeyOf(source, sourceKey);
  bool destKnown = FileKeyOf(dest, destKey);
  if (destKnown) {
    const int written = Written.Find(destKey);
    if (ProjectFiles.Find(destKey) != 0 ||
        (written != 0 && !(sourceKnown && Written.From(written) == sourceKey))) {
      PrintLine("Error occured while copying");
      EndRun();
    }
  }
  Str CopyBuffer = Str::Spaces(kCopyBlock);
  int16_t CopyStage = 0;
  CopyOneFile(source, dest, CopyBuffer, CopyStage);
  if (LastErrorFlag() != 0) {
    PrintLine("Error occured while copying");
    EndRun();
  }
  if (!destKnown) destKnown = FileKeyOf(dest, destKey);
  if (destKnown && sourceKnown) Written.Add(destKey, sourceKey);
}

// Notes the keys of the project file and its members before any of them is copied.
void NoteProjectFiles(const Str& projectPath, const Str& SourceDir) {
  ProjectFiles.Clear();
  if (!RoomBesideTheRecord()) Written.Clear();
  Str key;
  if (FileKeyOf(projectPath, key)) ProjectFiles.Add(key, Str());
  for (int j = 1; j <= MemberCount; ++j) {
    if (FileKeyOf(SourceDir + ProjectMembers[j], key)) ProjectFiles.Add(key, Str());
  }
}

}  // namespace

void CopyRun() {
  StartTool("PRJDUP");
  ProjectMembers.Resize(kProjectSlots);
  Str SourcePattern;
  Str DestDir;
  ReadCopyCommandLine(SourcePattern, DestDir);
  if (SourcePattern.Empty() || DestDir.Empty()) {
    PrintLine(SourcePattern.Empty() ? "Invalid Source File" : "Invalid Destination Path");
    PrintLine("Format is 'PRJDUP sourcefile destpath'");
    EndRun();
  }

  StrList MatchNames;
  const int16_t MatchCount = ExpandPattern(SourcePattern, MatchNames);
  const Str SourceDir = DirectoryPrefix(SourcePattern);

  for (int i = 1; i <= MatchCount; ++i) {
    const Str projectPath = SourceDir + MatchNames[i];
    PrintItem("Copying ");
    PrintLine(projectPath);
    ReadProjectOrEnd(projectPath, MatchNames[i]);
    for (int j = 1; j <= MemberCount; ++j) {
      const Str memberPath = SourceDir + ProjectMembers[j];
      if (FileExists(memberPath) != -1) {
        EndOnDeviceFailure();
        PrintItem("  File ");
        PrintItem(memberPath);
        PrintLine(" not found");
        EndRun();
      }
    }
    NoteProjectFiles(projectPath, SourceDir);
    CopyAndCheck(projectPath, DestDir + MatchNames[i]);
    const int16_t members = MemberCount;
    for (int j = 1; j <= members; ++j) {
      CopyAndCheck(SourceDir + ProjectMembers[j], DestDir + DestNameOf(ProjectMembers[j]));
    }
  }
  EndRun();
}
