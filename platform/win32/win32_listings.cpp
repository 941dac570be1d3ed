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

sys::DirectoryVersion VersionOf(const FILETIME& modified) {
  // A directory's last-write time moves with every change to its entries; Windows keeps no
  // other change time that a look at the path gives, and the path itself names the
  // directory.
  sys::DirectoryVersion version;
  version.modified = ExactOf(modified);
  version.changed = version.modified;
  return version;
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
  WIN32_FILE_ATTRIBUTE_DATA a{};
  if (!win32::DirectoryData(win32::Wide(dir), a)) return false;
  version = win32::VersionOf(a.ftLastWriteTime);
  return true;
}

bool ChangeClock(ExactTime& now) {
  FILETIME clock{};
  GetSystemTimeAsFileTime(&clock);
  now = win32::ExactOf(clock);
  return true;
}

}  // namespace sys
