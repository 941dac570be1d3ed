// Directory listings under DOS names, what each entry of one holds, and the version of a
// directory by which a kept listing is known to still hold.
#include <cwchar>
#include <string>

#include "platform/emulation/dos_names.h"
#include "platform/emulation/listing.h"
#include "platform/win32/win32_internal.h"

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

bool LookAtDirectory(const std::wstring& dir, sys::FileInfo& info, sys::DirectoryVersion& version) {
  // Through a handle: the directory's identity (volume serial and file index) and its change
  // time, which moves with every change to its entries even where another program puts the
  // last-write time back (touch -d, an archiver, a sync tool). Wine gives the Linux change
  // time, which no program can set; Windows lets a program set it too, and one that puts
  // both times back on a directory that is the same one is not seen.
  const HANDLE h = CreateFileW(dir.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    BY_HANDLE_FILE_INFORMATION by{};
    FILE_BASIC_INFO basic{};
    const bool known = GetFileInformationByHandle(h, &by) != 0 &&
                       GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic) != 0;
    CloseHandle(h);
    if (known) {
      if ((by.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return false;
      info = InfoOf(by.dwFileAttributes, 0, by.ftLastWriteTime);
      version.volume = by.dwVolumeSerialNumber;
      version.index = (static_cast<uint64_t>(by.nFileIndexHigh) << 32) | by.nFileIndexLow;
      version.modified = ExactOf(by.ftLastWriteTime);
      FILETIME changed;
      changed.dwLowDateTime = static_cast<DWORD>(basic.ChangeTime.QuadPart);
      changed.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(basic.ChangeTime.QuadPart) >> 32);
      version.changed = ExactOf(changed);
      return true;
    }
  }
  // A directory that opens to no one (its access list lets only its entry be seen): what
  // its parent's entry says. With no change time to go by, it counts as changed just now,
  // so no listing of it is kept past the call that reads it.
  WIN32_FILE_ATTRIBUTE_DATA a{};
  if (GetFileAttributesExW(dir.c_str(), GetFileExInfoStandard, &a) == 0 ||
      (a.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return false;
  }
  info = InfoOf(a.dwFileAttributes, 0, a.ftLastWriteTime);
  version = sys::DirectoryVersion();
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
