// The plain file calls on Windows: open, read, write, truncate, seek, delete, the file's
// time, what a handle is, and the standard streams.
#include <cstring>
#include <string>

#include "platform/emulation/critical.h"
#include "platform/win32/win32_internal.h"

namespace win32 {

void IdentityOf(HANDLE h, const BY_HANDLE_FILE_INFORMATION& by, sys::FileInfo& info) {
  info.volume = by.dwVolumeSerialNumber;
  info.index = (static_cast<uint64_t>(by.nFileIndexHigh) << 32) | by.nFileIndexLow;
  // Wine takes the volume serial from the drive root nearest the file's host path, so a file
  // with two host paths (a hard link, a bind mount) under two drive roots has a serial for
  // each, and a copy would take it for two files. Asked for the file's object ID, Wine gives
  // the host's device and index, the same by every path: that device stands for the volume.
  // An object ID that Windows keeps is an identifier of its own, which does not hold the
  // index, and counts for nothing here.
  FILE_OBJECTID_BUFFER id{};
  DWORD got = 0;
  if (DeviceIoControl(h, FSCTL_GET_OBJECT_ID, nullptr, 0, &id, sizeof id, &got, nullptr) == 0 ||
      got < sizeof id.ObjectId) {
    return;
  }
  uint64_t device = 0, index = 0;
  std::memcpy(&device, id.ObjectId, sizeof device);
  std::memcpy(&index, id.ObjectId + sizeof device, sizeof index);
  if (index == info.index) info.volume = device;
}

sys::FileInfo InfoOfHandle(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION by{};
  sys::FileInfo info;
  if (GetFileInformationByHandle(h, &by) == 0) return info;
  info = InfoOf(by.dwFileAttributes, (static_cast<uint64_t>(by.nFileSizeHigh) << 32) | by.nFileSizeLow,
                by.ftLastWriteTime);
  IdentityOf(h, by, info);
  if (GetFileType(h) == FILE_TYPE_CHAR) info.kind = sys::FileInfo::Kind::Device;
  return info;
}

}  // namespace win32

namespace sys {

Status OpenFile(const Target& t, int access, Native& native, bool& writeProtected, FileInfo& info) {
  const DWORD modes[] = {GENERIC_READ, GENERIC_WRITE, GENERIC_READ | GENERIC_WRITE};
  const std::wstring path = win32::Wide(t.path);
  // An open for writing does not go through a link, as a create does not.
  if (access != dos::kOpenRead) {
    const DWORD now = GetFileAttributesW(path.c_str());
    if (now != INVALID_FILE_ATTRIBUTES && (now & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      return Status::Error(emu::kAccessDenied);
    }
  }
  HANDLE h = CreateFileW(path.c_str(), modes[access], win32::kShareAll, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  writeProtected = false;
  if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_WRITE_PROTECT) {
    // A write-protected disk opens; only a write to it fails.
    h = CreateFileW(path.c_str(), GENERIC_READ, win32::kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                    nullptr);
    writeProtected = true;
  }
  if (h == INVALID_HANDLE_VALUE) return win32::StatusOf(GetLastError(), false);
  info = win32::InfoOfHandle(h);
  native = win32::Native(h);
  return Status();
}

Status CloseFile(Native native) {
  if (CloseHandle(win32::Handle(native)) == 0) return win32::StatusOf(GetLastError(), true);
  return Status();
}

Status ReadFile(Native native, uint8_t* bytes, size_t count, size_t& got) {
  DWORD n = 0;
  got = 0;
  if (::ReadFile(win32::Handle(native), bytes, static_cast<DWORD>(count), &n, nullptr) == 0) {
    const DWORD error = GetLastError();
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return Status();  // the end of input
    return win32::StatusOf(error, false);
  }
  got = n;
  return Status();
}

// Nothing is copied from a file on Windows: no guard is needed.
bool GuardSource(Native) { return false; }

Status WriteFile(Native native, const uint8_t* bytes, size_t count, size_t& done) {
  done = 0;
  while (done < count) {
    DWORD n = 0;
    if (::WriteFile(win32::Handle(native), bytes + done, static_cast<DWORD>(count - done), &n, nullptr) == 0) {
      const DWORD error = GetLastError();
      if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL) return Status();  // a short write
      return win32::StatusOf(error, true);
    }
    if (n == 0) break;
    done += n;
  }
  return Status();
}

Status TruncateFile(Native native) {
  if (SetEndOfFile(win32::Handle(native)) == 0) return win32::StatusOf(GetLastError(), true);
  return Status();
}

Status SeekFile(Native native, int64_t offset, int origin, int64_t& position) {
  const DWORD methods[] = {FILE_BEGIN, FILE_CURRENT, FILE_END};
  LARGE_INTEGER to;
  to.QuadPart = offset;
  LARGE_INTEGER at{};
  if (SetFilePointerEx(win32::Handle(native), to, &at, methods[origin]) == 0) {
    return win32::StatusOf(GetLastError(), false);
  }
  position = at.QuadPart;
  return Status();
}

Status DeleteFile(const Target& t) {
  const std::wstring path = win32::Wide(t.path);
  if (DeleteFileW(path.c_str()) == 0) return win32::StatusOf(GetLastError(), true);
  // A delete reported as done must have taken the name away: Wine answers a delete on a
  // read-only mount with success and keeps the file. A name still there fails the delete
  // as the disk would: write-protected when the file cannot be opened for writing for
  // that reason, else access denied. A file that Windows deletes once another program
  // closes it (delete pending) answers access denied and counts as gone.
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_ACCESS_DENIED) return Status();
  }
  HANDLE probe = CreateFileW(path.c_str(), GENERIC_WRITE, win32::kShareAll, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  const DWORD error = probe == INVALID_HANDLE_VALUE ? GetLastError() : 0;
  if (probe != INVALID_HANDLE_VALUE) CloseHandle(probe);
  if (error == ERROR_WRITE_PROTECT) return win32::StatusOf(error, true);
  return Status::Error(emu::kAccessDenied);
}

Status FileTimeOf(Native native, ExactTime& time) {
  FILETIME modified{};
  if (GetFileTime(win32::Handle(native), nullptr, nullptr, &modified) == 0) {
    return win32::StatusOf(GetLastError(), false);
  }
  time = win32::ExactOf(modified);
  return Status();
}

// The access time is left to the system: Windows file systems keep a modification time set
// alone, and a FileInfo here carries no access time.
Status SetFileTime(Native native, const ExactTime& time, const ExactTime*) {
  const FILETIME modified = win32::FileTimeOf(time);
  if (::SetFileTime(win32::Handle(native), nullptr, nullptr, &modified) == 0) {
    return win32::StatusOf(GetLastError(), true);
  }
  return Status();
}

uint16_t DeviceInformation(Native native, const FileInfo* info) {
  const HANDLE h = win32::Handle(native);
  if (info != nullptr && info->kind == FileInfo::Kind::File) return dos::kFileOnDriveC;
  switch (GetFileType(h)) {
    case FILE_TYPE_CHAR: return win32::IsConsole(h) ? dos::kConsoleInformation : dos::kNulInformation;
    case FILE_TYPE_DISK: return dos::kFileOnDriveC;
    case FILE_TYPE_PIPE: return info == nullptr ? dos::kFileOnDriveC : dos::kOtherDeviceInformation;  // redirection, or a pipe by name
    default: return dos::kOtherDeviceInformation;
  }
}

Native StandardStream(int handle) {
  const DWORD which[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  const HANDLE h = GetStdHandle(which[handle]);
  return h == nullptr ? kNoNative : win32::Native(h);
}

}  // namespace sys
