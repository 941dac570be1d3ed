// The staged file on Windows: written aside from its name under a temporary one until it
// is whole, then put over its name by its handle; a failure or an interruption removes
// only what it made.
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "platform/emulation/critical.h"
#include "platform/win32/win32_internal.h"

namespace win32 {
namespace {

// The staged files, one per slot. Each is written under a temporary name beside its own that no
// DOS search shows (".X.FRM.prjdup-1a2b3c4d"), made exclusively and marked for deletion
// while it is written, so that the system removes it should the process die; its close
// takes the mark away and renames it over its name by its handle, in one step.
struct Staged {
  HANDLE h = INVALID_HANDLE_VALUE;
  bool inPlace = false;  // written under its name: its directory takes no new name
  bool replaces = false;  // the name held a file at the create, this one (when known):
  bool oldKnown = false;
  BY_HANDLE_FILE_INFORMATION old{};
  std::wstring target;
  DWORD attributes = 0;  // what the file takes at its name: the replaced one's hidden and system
};
Staged g_staged[sys::kStagedSlots];

constexpr wchar_t kTempMark[] = L".prjdup-";

Staged* At(int slot) {
  return slot >= 0 && slot < sys::kStagedSlots && g_staged[slot].h != INVALID_HANDLE_VALUE ? &g_staged[slot] : nullptr;
}

// A fresh temporary name beside target: a dot, the name, the mark and 8 digits.
std::wstring TempName(const std::wstring& target) {
  static unsigned counter = 0;
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  const unsigned mix = static_cast<unsigned>(now.QuadPart) * 2654435761u ^ GetCurrentProcessId() << 16 ^ ++counter;
  wchar_t digits[9];
  swprintf(digits, 9, L"%08x", mix);
  const size_t slash = target.find_last_of(L"\\/");
  const size_t at = slash == std::wstring::npos ? 0 : slash + 1;
  return target.substr(0, at) + L"." + target.substr(at) + kTempMark + digits;
}

bool MarkForDeletion(HANDLE h, bool marked) {
  // FILE_DISPOSITION_INFO is this one flag; its field's name is taken by a macro here.
  BOOLEAN disposition = marked ? TRUE : FALSE;
  static_assert(sizeof disposition == sizeof(FILE_DISPOSITION_INFO), "one flag");
  return SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

// Renames the file open as h to target, over what target holds only when replace says so.
bool RenameTo(HANDLE h, const std::wstring& target, bool replace) {
  const size_t size = sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t);
  std::vector<unsigned char> buffer(size, 0);
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->ReplaceIfExists = replace ? TRUE : FALSE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
  std::memcpy(rename->FileName, target.data(), target.size() * sizeof(wchar_t));
  return SetFileInformationByHandle(h, FileRenameInfo, rename, static_cast<DWORD>(size)) != 0;
}

// Whether the name holds the file open as h: a rename that Windows reports as done has
// put it there. Wine shows a Linux symbolic link as the file it names, with no reparse
// point, so its answer is checked against the directory: the name opened anew must be the
// same file (volume and index), never another one the name leads to.
bool SameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

// What the name holds itself (a link, not what it leads to); false when it holds nothing
// that can be asked.
bool IdentityAt(const std::wstring& name, BY_HANDLE_FILE_INFORMATION& there) {
  HANDLE other = CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (other == INVALID_HANDLE_VALUE) return false;
  const bool known = GetFileInformationByHandle(other, &there) != 0;
  CloseHandle(other);
  return known;
}

bool NameHolds(const std::wstring& name, HANDLE h) {
  BY_HANDLE_FILE_INFORMATION mine{}, there{};
  return GetFileInformationByHandle(h, &mine) != 0 && IdentityAt(name, there) && SameFile(mine, there);
}

// Whether the name still holds the file it held at the create (or nothing any more, which
// loses nothing): a file another program put there meanwhile is not replaced, and nor is
// one whose identity cannot be read (only a name that is not there holds nothing).
bool StillHolds(const Staged& w) {
  if (!w.oldKnown) return true;
  BY_HANDLE_FILE_INFORMATION there{};
  if (IdentityAt(w.target, there)) return SameFile(there, w.old);
  const DWORD error = GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Puts a file written aside under its name; false with the last error when it cannot be.
bool Place(Staged& w) {
  if (w.inPlace) return true;
  if (w.replaces && !StillHolds(w)) {
    SetLastError(ERROR_ALREADY_EXISTS);
    return false;
  }
  // A name that held nothing is taken only while it still holds nothing.
  if (!MarkForDeletion(w.h, false) || !RenameTo(w.h, w.target, w.replaces)) {
    const DWORD error = GetLastError();
    MarkForDeletion(w.h, true);
    SetLastError(error);
    return false;
  }
  if (!NameHolds(w.target, w.h)) {
    // Wherever the rename took it, it goes; the name keeps what it holds.
    MarkForDeletion(w.h, true);
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  return true;
}

// The attributes a staged file takes at its name: the read-only one a create asked for,
// the replaced file's hidden and system. False with the last error when they could not be
// given (the file then stands under its name without them).
bool GiveAttributes(const Staged& w) {
  if (w.attributes == 0) return true;
  FILE_BASIC_INFO basic{};  // times of 0 are left as they are
  basic.FileAttributes = w.attributes;
  return SetFileInformationByHandle(w.h, FileBasicInfo, &basic, sizeof basic) != 0;
}

// Deletes the file that the name holds, by a handle to it, only when it is the file the
// name held at the stage: no file put there meanwhile is taken for it.
bool DeleteIfStillHeld(const Staged& w) {
  HANDLE there = CreateFileW(w.target.c_str(), DELETE | FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (there == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;  // nothing there: nothing to lose
  }
  BY_HANDLE_FILE_INFORMATION now{};
  bool done = true;
  if (GetFileInformationByHandle(there, &now) != 0 && SameFile(now, w.old)) done = MarkForDeletion(there, true);
  const DWORD error = GetLastError();
  CloseHandle(there);
  SetLastError(error);
  return done;
}

// What the stage made goes: the temporary file is marked for deletion, and goes with its
// handle; a file written in place goes while the name still holds it.
void RemoveMade(const Staged& w) {
  if (!w.inPlace) {
    (void)MarkForDeletion(w.h, true);
    return;
  }
  if (!MarkForDeletion(w.h, true) && NameHolds(w.target, w.h)) {
    DeleteFileW(w.target.c_str());  // open with FILE_SHARE_DELETE: gone once closed
  }
}

}  // namespace

bool IsTemporaryName(const wchar_t* name) { return name[0] == L'.' && wcsstr(name, kTempMark) != nullptr; }

}  // namespace win32

namespace sys {

Status Stage(const Target& t, uint16_t attributes, uint64_t, int slot, Native& native, FileInfo& info) {
  if (slot < 0 || slot >= kStagedSlots) return Status::Error(emu::kTooManyOpenFiles);
  const std::wstring path = win32::Wide(t.path);
  DWORD keep = 0;
  BY_HANDLE_FILE_INFORMATION old{};
  bool oldKnown = false;
  if (t.exists) {
    // A link is not written through: the file it names may lie outside the destination.
    const DWORD now = GetFileAttributesW(path.c_str());
    if (t.infoKnown && (now == INVALID_FILE_ATTRIBUTES || (now & FILE_ATTRIBUTE_REPARSE_POINT) != 0)) {
      return Status::Error(emu::kAccessDenied);
    }
    // Refused where a create in place would be: a file that cannot be opened for writing.
    HANDLE probe = CreateFileW(path.c_str(), GENERIC_WRITE, win32::kShareAll, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (probe == INVALID_HANDLE_VALUE) return win32::StatusOf(GetLastError(), true);
    oldKnown = GetFileInformationByHandle(probe, &old) != 0;
    CloseHandle(probe);
    if (now != INVALID_FILE_ATTRIBUTES) keep = now & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  } else if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
    return Status::Error(emu::kAccessDenied);  // the name is taken by an entry DOS does not show
  }
  // From the temporary file's making to its mark, a console control event waits.
  win32::Locked locked;
  win32::Staged& w = win32::g_staged[slot];
  if (w.h != INVALID_HANDLE_VALUE) CloseHandle(w.h);
  w = win32::Staged();
  w.target = path;
  w.replaces = t.exists;
  w.old = old;
  w.oldKnown = oldKnown;
  w.attributes = keep | (!t.exists && (attributes & dos::kAttrReadOnly) != 0 ? FILE_ATTRIBUTE_READONLY : 0);
  HANDLE h = INVALID_HANDLE_VALUE;
  DWORD error = 0;
  for (int attempt = 0; attempt < 64 && h == INVALID_HANDLE_VALUE; ++attempt) {
    const std::wstring temp = win32::TempName(path);
    h = CreateFileW(temp.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, win32::kShareAll, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    error = h == INVALID_HANDLE_VALUE ? GetLastError() : 0;
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
  }
  if (h == INVALID_HANDLE_VALUE && t.exists && error == ERROR_ACCESS_DENIED) {
    // A directory that takes no new name, holding a file that may be written: in place.
    w.inPlace = true;
    // Opened for deletion too where it may be, so that an interrupted copy goes by its handle.
    for (const DWORD access : {GENERIC_READ | GENERIC_WRITE | DELETE, GENERIC_READ | GENERIC_WRITE}) {
      h = CreateFileW(path.c_str(), access, win32::kShareAll, nullptr, TRUNCATE_EXISTING,
                      FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
      error = h == INVALID_HANDLE_VALUE ? GetLastError() : 0;
      if (error != ERROR_ACCESS_DENIED) break;
    }
  }
  if (h == INVALID_HANDLE_VALUE) {
    w = win32::Staged();
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) return Status::Error(emu::kAccessDenied);
    return win32::StatusOf(error, true);
  }
  if (!w.inPlace) win32::MarkForDeletion(h, true);
  w.h = h;
  info = win32::InfoOfHandle(h);
  native = win32::Native(h);
  return Status();
}

// Every write is written: Windows is given no range to copy.
Status WriteStaged(int slot, const uint8_t* bytes, size_t count, size_t& done, const Range*) {
  win32::Staged* w = win32::At(slot);
  if (w == nullptr) return Status::Error(emu::kInvalidHandle);
  return WriteFile(win32::Native(w->h), bytes, count, done);
}

// Windows holds no writes back.
Status SettleStaged(int, bool) { return Status(); }

Status CloseStaged(int slot, bool& kept) {
  kept = win32::At(slot) != nullptr;
  return Status();
}

Status CommitStaged(int slot, bool& placed) {
  win32::Locked locked;
  placed = false;
  win32::Staged* w = win32::At(slot);
  if (w == nullptr) return Status();
  placed = win32::Place(*w);
  Status status;
  if (!placed) {
    // A copy that cannot take its name is no copy: the close fails as a device does when
    // it cannot write a directory entry, so the run reports it (a plain error of a close
    // goes unheard).
    status = win32::StatusOf(GetLastError(), true);
    if (status.critical < 0) status = Status::Critical(dos::kCriticalWriteFault);
    win32::RemoveMade(*w);
  } else if (!win32::GiveAttributes(*w)) {
    // Under its name, but not as it was asked to be (a read-only file left writable, a
    // hidden one shown): a fault of the close, which the run reports.
    status = Status::Critical(dos::kCriticalWriteFault);
  }
  if (CloseHandle(w->h) == 0 && status.Ok()) status = win32::StatusOf(GetLastError(), true);
  *w = win32::Staged();
  return status;
}

Status DiscardStaged(int slot, bool withTarget) {
  win32::Locked locked;
  win32::Staged* w = win32::At(slot);
  if (w == nullptr) return Status();
  win32::RemoveMade(*w);
  CloseHandle(w->h);
  Status status;
  if (withTarget && w->replaces && w->oldKnown && !w->inPlace && !win32::DeleteIfStillHeld(*w)) {
    status = win32::StatusOf(GetLastError(), true);
  }
  *w = win32::Staged();
  return status;
}

void DiscardStagedNow(int slot) {
  // The handle stays open (the main thread may be writing through it); the system removes
  // every file marked for deletion as the process ends.
  win32::Locked locked;
  if (win32::Staged* w = win32::At(slot)) win32::RemoveMade(*w);
}

}  // namespace sys
