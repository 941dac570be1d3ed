// DOS paths over the Windows file system, which is already DOS-like: real drive letters,
// the process's current drive and directory, and Windows itself resolving long names,
// short names and case. The steps of the emulation's walk take the names as written, keep
// names DOS could not hold out of reach, and look once at the directory they end in.
#include <string>
#include <vector>

#include "platform/emulation/critical.h"
#include "platform/emulation/dos_names.h"
#include "platform/win32/win32_internal.h"

namespace win32 {
namespace {

// Where a path starts: the root of its drive, or that drive's current directory, as the
// drive letter and the names below the root.
bool StartOf(const emu::DosPath& p, wchar_t& drive, std::vector<std::wstring>& parts) {
  wchar_t buffer[MAX_PATH + 1];
  DWORD n = 0;
  if (p.drive != 0) {
    const wchar_t root[] = {static_cast<wchar_t>(p.drive), L':', L'\\', 0};
    if (GetDriveTypeW(root) == DRIVE_NO_ROOT_DIR) return false;  // no such drive
    const wchar_t here[] = {static_cast<wchar_t>(p.drive), L':', L'.', 0};
    n = GetFullPathNameW(here, MAX_PATH + 1, buffer, nullptr);
  } else {
    n = GetCurrentDirectoryW(MAX_PATH + 1, buffer);
  }
  if (n < 3 || n > MAX_PATH || buffer[1] != L':') return false;  // e.g. a network share
  drive = buffer[0];
  if (p.absolute) return true;
  std::wstring part;
  for (DWORD i = 3; i <= n; ++i) {
    if (i == n || buffer[i] == L'\\') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part.push_back(buffer[i]);
    }
  }
  return true;
}

std::wstring Join(wchar_t drive, const std::vector<std::wstring>& parts) {
  std::wstring path{drive, L':'};
  for (const std::wstring& part : parts) path += L"\\" + part;
  return parts.empty() ? path + L"\\" : path;
}

std::wstring Child(const std::wstring& dir, const std::wstring& name) {
  return dir.back() == L'\\' ? dir + name : dir + L"\\" + name;
}

bool Showable(const std::string& written) { return !emu::DosNameOfEntry(written).empty(); }

}  // namespace

bool DirectoryData(const std::wstring& dir, WIN32_FILE_ATTRIBUTE_DATA& a) {
  return GetFileAttributesExW(dir.c_str(), GetFileExInfoStandard, &a) != 0 &&
         (a.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

sys::FileInfo InfoOf(DWORD attributes, uint64_t size, const FILETIME& modified) {
  sys::FileInfo info;
  info.kind = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? sys::FileInfo::Kind::Directory
                                                          : sys::FileInfo::Kind::File;
  info.readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  info.hidden = (attributes & FILE_ATTRIBUTE_HIDDEN) != 0;
  info.system = (attributes & FILE_ATTRIBUTE_SYSTEM) != 0;
  info.size = size;
  info.modified = ExactOf(modified);
  return info;
}

}  // namespace win32

namespace sys {

// Windows resolves the names on the way itself, with the whole path: the walk only steps
// "." and "..", and the directory it ends in is looked at once (Look).
bool Begin(const emu::DosPath& p, Place& d) {
  wchar_t drive = 0;
  std::vector<std::wstring> parts;
  if (!win32::StartOf(p, drive, parts)) return false;
  d.path = win32::Utf8(win32::Join(drive, parts));
  d.unchecked = true;
  return true;
}

bool Up(Place& d) {
  const size_t slash = d.path.find_last_of('\\');
  if (slash == 2 && d.path.size() == 3) return false;  // "X:\\", the root
  d.path.resize(slash == 2 ? 3 : slash);
  d.known = false;
  return true;
}

bool Into(Place& d, const emu::Component& c) {
  if (!win32::Showable(c.written)) return false;
  d.path = win32::Utf8(win32::Child(win32::Wide(d.path), win32::FromOem(c.written)));
  d.known = false;
  return true;
}

bool Look(Place& d) {
  WIN32_FILE_ATTRIBUTE_DATA a{};
  if (!d.known && win32::DirectoryData(win32::Wide(d.path), a)) {
    d.known = true;
    d.info = win32::InfoOf(a.dwFileAttributes, 0, a.ftLastWriteTime);
    d.version = win32::VersionOf(a.ftLastWriteTime);
  }
  return d.known;
}

void Find(Place& d, const emu::Component& last, bool, Target& t) {
  const std::wstring dir = win32::Wide(d.path);
  const std::wstring written = win32::FromOem(last.written);
  WIN32_FIND_DATAW entry{};
  HANDLE found = INVALID_HANDLE_VALUE;
  // A name DOS could not hold names nothing, as in a search.
  if (win32::Showable(last.written)) {
    found = FindFirstFileExW(win32::Child(dir, written).c_str(), FindExInfoStandard, &entry,
                             FindExSearchNameMatch, nullptr, 0);
  }
  std::string dos;
  std::wstring name;
  if (found != INVALID_HANDLE_VALUE) {
    FindClose(found);
    if (win32::DosNameOf(entry, dos, name)) {
      // Under the name the directory's listing gives it, so that the kept listing follows.
      t.exists = true;
      t.name = win32::Utf8(name);
      t.path = win32::Utf8(win32::Child(dir, name));
      t.info = win32::InfoOf(entry.dwFileAttributes,
                             (static_cast<uint64_t>(entry.nFileSizeHigh) << 32) | entry.nFileSizeLow,
                             entry.ftLastWriteTime);
      t.infoKnown = true;
      return;
    }
  }
  t.name = win32::Utf8(written);
  t.path = win32::Utf8(win32::Child(dir, written));
}

bool Identify(const Target& t, FileInfo& info) {
  HANDLE h = CreateFileW(win32::Wide(t.path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION by{};
  const bool known = GetFileInformationByHandle(h, &by) != 0;
  if (known) {
    info = win32::InfoOf(by.dwFileAttributes, (static_cast<uint64_t>(by.nFileSizeHigh) << 32) | by.nFileSizeLow,
                         by.ftLastWriteTime);
    win32::IdentityOf(h, by, info);
  }
  CloseHandle(h);
  return known;
}

void ResetSystem() {}

// Windows has no watches here: every listing keeps the rule of time.
void CatchUp() {}

}  // namespace sys
