// Directory listings under DOS names, what each entry of one holds, and the version of a
// directory by which a kept listing is known to still hold.
#include <cwchar>
#include <string>

#include "platform/emulation/dos_names.h"
#include "platform/emulation/listing.h"
#include "platform/win32/win32_internal.h"

#include <winternl.h>

namespace win32 {

bool DosNameOf(const WIN32_FIND_DATAW& entry, std::string& dos, std::wstring& name) {
  std::string oem;
  char shown[13];
  if (ToOem(entry.cFileName, oem) && emu::DosNameOfEntry(oem, shown)) {
    dos = shown;
    name = entry.cFileName;
    return true;
  }
  if (entry.cAlternateFileName[0] != 0 && ToOem(entry.cAlternateFileName, oem) &&
      emu::DosNameOfEntry(oem, shown)) {
    dos = shown;
    name = entry.cAlternateFileName;
    return true;
  }
  return false;
}

namespace {

FILETIME FileTimeOf(const LARGE_INTEGER& time) {
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(time.QuadPart);
  ft.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(time.QuadPart) >> 32);
  return ft;
}

// What the system keeps of an entry, by its path and without opening it: the call that
// GetFileAttributesExW makes itself, which also gives the change time. False when it
// cannot be asked (no such entry, no such call).
bool QueryByName(const std::wstring& path, FILE_NETWORK_OPEN_INFORMATION& open) {
  using Query = LONG(WINAPI*)(const OBJECT_ATTRIBUTES*, FILE_NETWORK_OPEN_INFORMATION*);
  static const Query query = reinterpret_cast<Query>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryFullAttributesFile")));
  if (query == nullptr) return false;
  // The path as Windows reads a DOS one (trailing dots and spaces of a name dropped), as
  // the system's own name for a drive's path.
  wchar_t full[MAX_PATH + 1];
  const DWORD n = GetFullPathNameW(path.c_str(), MAX_PATH + 1, full, nullptr);
  if (n < 3 || n > MAX_PATH || full[1] != L':') return false;
  std::wstring nt = L"\\??\\";
  nt.append(full, n);
  UNICODE_STRING name;
  name.Buffer = nt.data();
  name.Length = static_cast<USHORT>(nt.size() * sizeof(wchar_t));
  name.MaximumLength = name.Length;
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
  return query(&attributes, &open) >= 0;
}

}  // namespace

bool LookAtDirectory(const std::wstring& dir, sys::FileInfo& info, sys::DirectoryVersion& version) {
  // The change time moves with every change to a directory's entries even where another
  // program puts the last-write time back (touch -r, an archiver, a sync tool). Wine gives
  // Linux's change time, which no program can set; Windows lets a program set it too, and
  // one that puts both times back is not seen. The directory's identity is not part of the
  // version, unlike on Linux: only a handle gives it, and opening one for every look made a
  // copy of 400 members take 60% longer under Wine. A directory put in the place of another
  // is told apart all the same: a listing is kept only once its directory's last change is
  // two seconds old (emu::Settled), and the other is made after that.
  version = sys::DirectoryVersion();
  FILE_NETWORK_OPEN_INFORMATION open{};
  if (QueryByName(dir, open)) {
    if ((open.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return false;
    const FILETIME written = FileTimeOf(open.LastWriteTime);
    info = InfoOf(open.FileAttributes, 0, written);
    version.modified = ExactOf(written);
    version.changed = ExactOf(FileTimeOf(open.ChangeTime));
    return true;
  }
  // A directory that gives its details to no one (its access list lets only its entry be
  // seen): what its parent's entry says. With no change time to go by, it counts as changed
  // just now, so no listing of it is kept past the call that reads it.
  WIN32_FILE_ATTRIBUTE_DATA a{};
  if (GetFileAttributesExW(dir.c_str(), GetFileExInfoStandard, &a) == 0 ||
      (a.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return false;
  }
  info = InfoOf(a.dwFileAttributes, 0, a.ftLastWriteTime);
  version.modified = ExactOf(a.ftLastWriteTime);
  if (!sys::ChangeClock(version.changed)) version.changed = version.modified;
  return true;
}

}  // namespace win32

namespace sys {

bool ReadDirectory(const std::string& dir, emu::Listing& listing) {
  WIN32_FIND_DATAW entry{};
  const std::wstring pattern = win32::Wide(dir) + (dir.back() == '\\' ? L"*" : L"\\*");
  HANDLE h = FindFirstFileExW(pattern.c_str(), FindExInfoStandard, &entry, FindExSearchNameMatch, nullptr,
                              FIND_FIRST_EX_LARGE_FETCH);
  if (h == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;  // an empty root
  std::string dos;
  std::wstring name;
  do {
    if (wcscmp(entry.cFileName, L".") == 0 || wcscmp(entry.cFileName, L"..") == 0) continue;
    if (win32::IsTemporaryName(entry.cFileName)) continue;  // a file being written, under its short name
    if (!win32::DosNameOf(entry, dos, name)) continue;
    const auto kind = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileInfo::Kind::Directory
                                                                              : FileInfo::Kind::File;
    listing.Add(dos, win32::Utf8(name), kind);
  } while (FindNextFileW(h, &entry) != 0);
  FindClose(h);
  return true;
}

static bool EntryInfo(const std::string& dir, std::string_view name, FileInfo& info) {
  const std::wstring path = win32::Wide(dir) + (dir.back() == '\\' ? L"" : L"\\") + win32::Wide(name);
  WIN32_FILE_ATTRIBUTE_DATA a{};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &a)) return false;
  info = win32::InfoOf(a.dwFileAttributes, (static_cast<uint64_t>(a.nFileSizeHigh) << 32) | a.nFileSizeLow,
                       a.ftLastWriteTime);
  return true;
}

void EntriesInfo(const std::string& dir, const std::string_view* names, size_t count, FileInfo* infos,
                 bool* present) {
  for (size_t i = 0; i < count; ++i) present[i] = EntryInfo(dir, names[i], infos[i]);
}

bool VersionOf(const std::string& dir, DirectoryVersion& version) {
  FileInfo info;
  return win32::LookAtDirectory(win32::Wide(dir), info, version);
}

bool ChangeClock(ExactTime& now) {
  FILETIME clock{};
  GetSystemTimeAsFileTime(&clock);
  now = win32::ExactOf(clock);
  constexpr int64_t kSecond = 1000000000;
  const int64_t ahead = emu::g_testHooks != nullptr ? emu::g_testHooks->ClockAhead() : 0;
  const int64_t nanoseconds = now.nanoseconds + ahead % kSecond;
  now.seconds += ahead / kSecond + (nanoseconds < 0 ? -1 : nanoseconds >= kSecond ? 1 : 0);
  now.nanoseconds = static_cast<uint32_t>((nanoseconds + kSecond) % kSecond);
  return true;
}

}  // namespace sys
