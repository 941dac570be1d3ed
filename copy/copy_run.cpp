#include "copy/copy_run.h"

#include "abi/canonical_form.h"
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

// Slot 0 of ProjectMembers holds the project file's own name while it is copied: copy j
// of a project (0 the project file, then each member) is SourceDir + ProjectMembers[j] to
// the destination directory + DestNameOf(ProjectMembers[j]).

// The key of the source of copy j.
bool SourceKeyOf(const Str& SourceDir, int j, Str& key) { return FileKeyOf(SourceDir + ProjectMembers[j], key); }

// The name copy j's destination takes, as DOS compares names (capitals, cut to 8.3, the
// spaces and a dot without an extension dropped): the canonical form of the name alone.
// Past 64 characters it is cut (a copy to such a name fails whatever it is compared with).
[[gnu::noinline]] Str NameFormOf(int j) {
  const Str name = DestNameOf(ProjectMembers[j]);
  char path[2 + kMaxPathLength];
  char form[dosname::kCanonicalMax];
  path[0] = '\\';
  int n = 0;
  while (n < name.Len() && n < kMaxPathLength) {
    path[1 + n] = static_cast<char>(name.Data()[n]);
    ++n;
  }
  path[1 + n] = 0;
  n = 0;
  if (dosname::CanonicalForm(path, form)) {
    while (form[n] != 0) ++n;
  }
  return Str(reinterpret_cast<const uint8_t*>(form), n);
}

// The first copy of the project whose destination name another file of the project takes
// too, or MemberCount + 1 when there is none. That copy is refused before anything is
// written there: the later one would replace it, and where the destination reaches the
// source directory by a route that hides identity (a FUSE mirror, a second drive letter)
// the first would already have written over a source. One file listed twice lands twice.
int FirstSharedDestination(const Str& SourceDir) {
  KeyTable names;  // each name with the copy that takes it first
  names.Reserve(MemberCount + 1);
  int first = MemberCount + 1;
  for (int k = 0; k <= MemberCount; ++k) {
    const Str form = NameFormOf(k);
    const int at = names.Find(form);
    if (at == 0) {
      const uint8_t copy[2] = {static_cast<uint8_t>(k), static_cast<uint8_t>(k >> 8)};
      names.Add(form, Str(copy, 2));
    } else {
      const int j = names.From(at).At(1) | names.From(at).At(2) << 8;
      Str keyJ;
      Str keyK;
      if (j < first && !(SourceKeyOf(SourceDir, j, keyJ) && SourceKeyOf(SourceDir, k, keyK) && keyJ == keyK)) {
        first = j;
      }
    }
  }
  return first;
}

// What this run has written, each destination with the file it was written from; kept
// only while memory has room for a whole project beside it.
KeyTable Written;
bool KeepWritten = false;

// What a project can need beside the record: its file, read whole, and as much again for
// its members' names and keys.
constexpr size_t kProjectRoom = 2 * static_cast<size_t>(kMaxProjectFileSize);
// The most one copy takes beside its buffer, and gives back: its two paths (a source
// path can grow to 576 bytes while it is put together) and two keys.
constexpr size_t kCopyRoom = 1536;

// Whether memory has room for bytes in one block now.
bool Room(size_t bytes) {
  void* room = plat::Alloc(bytes);
  plat::Free(room);
  return room != nullptr;
}

// A destination that is a file of this project (projectFiles), or that this run wrote from
// another file, would lose that file's bytes: refused before anything is created, as is a
// copy refused beforehand (the first to a name that another file of the project takes).
void CopyAndCheck(const Str& source, const Str& dest, bool refused, const KeyTable& projectFiles,
                  Str& CopyBuffer) {
  PrintItem("  Copying ");
  PrintItem(source);
  PrintItem(" to ");
  PrintLine(dest);
  Str sourceKey;
  Str destKey;
  const bool sourceKnown = FileKeyOf(source, sourceKey);
  bool destKnown = FileKeyOf(dest, destKey);
  if (destKnown) {
    const int written = Written.Find(destKey);
    if (projectFiles.Find(destKey) != 0 || (written != 0 && !(sourceKnown && Written.From(written) == sourceKey))) {
      refused = true;
    }
  }
  if (!refused) {
    int16_t CopyStage = 0;
    CopyOneFile(source, dest, CopyBuffer, CopyStage);
  }
  if (refused || LastErrorFlag() != 0) {
    PrintLine("Error occured while copying");
    EndRun();
  }
  if (!KeepWritten) return;
  if (!destKnown) destKnown = FileKeyOf(dest, destKey);
  if (destKnown && sourceKnown) Written.Add(destKey, sourceKey);
}

// Takes, before the first copy of a project, all that its copies need: the keys of its
// files, which no copy may overwrite; room in the record for each copy; the copy buffer
// and room for what each copy takes and gives back. Memory runs out here, if it does,
// and not halfway through the project. The record keeps earlier projects' copies only
// while memory has room for a whole project beside it, since blocks it keeps would
// otherwise be scattered through memory a later project needs (a DOS segment never has
// that room); else it is not kept at all: within one project the check of destination
// names already refuses a second file under one name.
void TakeWhatTheCopiesNeed(KeyTable& projectFiles, const Str& SourceDir, Str& CopyBuffer) {
  KeepWritten = Room(kProjectRoom);
  if (KeepWritten) {
    Written.Reserve(MemberCount + 1);
  } else {
    Written.Clear();
  }
  projectFiles.Reserve(MemberCount + 1);
  Str key;
  for (int j = 0; j <= MemberCount; ++j) {
    if (SourceKeyOf(SourceDir, j, key)) projectFiles.Add(key, Str());
  }
  CopyBuffer = Str::Spaces(kCopyBlock);
  if (!Room(kCopyRoom)) FatalError(kFatalOutOfStringSpace);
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
    ProjectMembers[0] = MatchNames[i];
    const int shared = FirstSharedDestination(SourceDir);
    KeyTable projectFiles;
    Str CopyBuffer;
    TakeWhatTheCopiesNeed(projectFiles, SourceDir, CopyBuffer);
    const int16_t copies = MemberCount;
    for (int j = 0; j <= copies; ++j) {
      CopyAndCheck(SourceDir + ProjectMembers[j], DestDir + DestNameOf(ProjectMembers[j]), shared == j, projectFiles,
                   CopyBuffer);
    }
  }
  EndRun();
}
