// The files being created on Windows: each written aside from its name under a temporary
// one until it is whole, then put over its name by its handle; the one the emulation set
// aside; and what an interrupted run removes.
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "platform/emulation/critical.h"
#include "platform/emulation/handles.h"
#include "platform/win32/win32_internal.h"

namespace win32 {
namespace {

// The files being created. Each is written under a temporary name beside its own that no
// DOS search shows (".X.FRM.prjdup-1a2b3c4d"), made exclusively and marked for deletion
// while it is written, so that the system removes it should the process die; its close
// takes the mark away and renames it over its name by its handle, in one step.
struct Writing {
  HANDLE h = INVALID_HANDLE_VALUE;
  bool inPlace = false;  // written under its name: its directory takes no new name
  bool replaces = false;  // the name held a file at the create, this one (when known):
  bool oldKnown = false;
  BY_HANDLE_FILE_INFORMATION old{};
  std::wstring target;
  DWORD attributes = 0;  // what the file takes at its name: the replaced one's hidden and system
};
Writing g_writing[emu::kMaxHandles];
Writing g_aside;  // the one the emulation set aside
Writing g_nowhere;

constexpr wchar_t kTempMark[] = L".prjdup-";

Writing& Slot(int handle) { return handle >= 0 && handle < emu::kMaxHandles ? g_writing[handle] : g_nowhere; }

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
// loses nothing): a file another program put there meanwhile is not replaced.
bool StillHolds(const Writing& w) {
  BY_HANDLE_FILE_INFORMATION there{};
  return !w.oldKnown || !IdentityAt(w.target, there) || SameFile(there, w.old);
}

// Puts a file written aside under its name; false with the last error when it cannot be.
bool Place(Writing& w) {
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
  if (w.attributes != 0) {
    FILE_BASIC_INFO basic{};  // times of 0 are left as they are
    basic.FileAttributes = w.attributes;
    SetFileInformationByHandle(w.h, FileBasicInfo, &basic, sizeof basic);
  }
  return true;
}

// Closes a file written aside, put under its name first when place says so; else it goes
// (marked for deletion, or under its name when it was written there).
sys::Status Finish(Writing& w, bool place, bool& placed) {
  Locked locked;
  placed = false;
  sys::Status status;
  if (w.h != INVALID_HANDLE_VALUE) {
    if (place) {
      placed = Place(w);
      // A copy that cannot take its name is no copy: the close fails as a device does when
      // it cannot write a directory entry, so the run reports it (a plain error of a close
      // goes unheard).
      if (!placed) {
        status = StatusOf(GetLastError(), true);
        if (status.critical < 0) status = sys::Status::Critical(dos::kCriticalWriteFault);
      }
    }
    if (CloseHandle(w.h) == 0 && status.Ok()) status = StatusOf(GetLastError(), true);
    if (!placed && w.inPlace) DeleteFileW(w.target.c_str());  // as DOS's copy leaves no partial copy
  }
  w = Writing();
  return status;
}

}  // namespace

bool IsTemporaryName(const wchar_t* name) { return name[0] == L'.' && wcsstr(name, kTempMark) != nullptr; }

void RemovePartialFiles() {
  // The handles stay open (the main thread may be writing through one); the system
  // removes every file marked for deletion as the process ends. One written under its name
  // is marked by its handle where it was opened for that, else deleted by its name (it is
  // open with FILE_SHARE_DELETE), and gone at the end.
  Locked locked;
  auto drop = [](const Writing& w) {
    if (w.h == INVALID_HANDLE_VALUE || !w.inPlace) return;
    if (!MarkForDeletion(w.h, true)) DeleteFileW(w.target.c_str());
  };
  for (const Writing& w : g_writing) drop(w);
  drop(g_aside);
}

}  // namespace win32

namespace sys {

Status CreateFile(const Target& t, uint16_t attributes, int handle, Native& native, FileInfo& info) {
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
  win32::Writing& w = win32::Slot(handle);
  w = win32::Writing();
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
    w = win32::Writing();
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) return Status::Error(emu::kAccessDenied);
    return win32::StatusOf(error, true);
  }
  if (!w.inPlace) win32::MarkForDeletion(h, true);
  w.h = h;
  info = win32::InfoOfHandle(h);
  native = win32::Native(h);
  return Status();
}

Status CloseFile(int handle, Native native) {
  if (win32::Slot(handle).h == win32::Handle(native)) {
    bool placed = false;
    return PlaceFile(handle, native, placed);
  }
  if (CloseHandle(win32::Handle(native)) == 0) return win32::StatusOf(GetLastError(), true);
  return Status();
}

Status PlaceFile(int handle, Native native, bool& placed) {
  win32::Writing& w = win32::Slot(handle);
  if (w.h != win32::Handle(native)) {
    placed = false;
    CloseHandle(win32::Handle(native));
    return Status();
  }
  return win32::Finish(w, true, placed);
}

Status SetAsideFile(int handle, Native native) {
  win32::Locked locked;
  bool placed = false;
  (void)win32::Finish(win32::g_aside, true, placed);  // one at a time
  win32::Writing& w = win32::Slot(handle);
  if (w.h == win32::Handle(native)) {
    win32::g_aside = std::move(w);
    w = win32::Writing();
  }
  return Status();
}

Status PlaceAside(bool& placed) { return win32::Finish(win32::g_aside, true, placed); }

void DropAside() {
  bool placed = false;
  (void)win32::Finish(win32::g_aside, false, placed);
}

}  // namespace sys
