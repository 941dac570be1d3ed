// What the parts of the Windows platform share with each other. Inside the layer a system
// path is UTF-8 (Windows' own names need not fit the DOS code page); names cross into the
// core in the OEM code page, and every Win32 call takes the wide form.
#pragma once

#include <windows.h>
// The system layer's own names, which windows.h would turn into its wide functions'.
#undef CreateFile
#undef DeleteFile

#include <string>
#include <string_view>

#include "platform/emulation/system.h"
#include "platform/emulation/test_hooks.h"

namespace win32 {

// Names between Windows and DOS (win32_names.cpp).
std::wstring Wide(std::string_view utf8);
std::string Utf8(std::wstring_view wide);
std::wstring FromOem(std::string_view oem);
// The OEM form of a name; false when one of its characters has none.
bool ToOem(std::wstring_view wide, std::string& oem);

// Win32 errors as DOS gives them; device failures as critical errors (win32_errors.cpp).
sys::Status StatusOf(DWORD error, bool write);

// Times between Windows and DOS (win32_time.cpp).
sys::ExactTime ExactOf(const FILETIME& time);
FILETIME FileTimeOf(const sys::ExactTime& time);

// Open files (win32_files.cpp): a system handle as a HANDLE and back, the sharing every
// open asks for.
inline HANDLE Handle(sys::Native native) { return reinterpret_cast<HANDLE>(native); }
inline sys::Native Native(HANDLE handle) { return reinterpret_cast<sys::Native>(handle); }
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// The identity of an open file (its volume and index) into info, from what
// GetFileInformationByHandle gave for it.
void IdentityOf(HANDLE h, const BY_HANDLE_FILE_INFORMATION& by, sys::FileInfo& info);
// What an open file is, as the emulation needs it.
sys::FileInfo InfoOfHandle(HANDLE h);
// Whether the file under a name that a delete was taken for goes once another program
// closes it: the delete is as good as done.
bool DeletePending(const std::wstring& path);

// What a look at an entry says, as the emulation needs it (win32_paths.cpp).
sys::FileInfo InfoOf(DWORD attributes, uint64_t size, const FILETIME& modified);

// Listings (win32_listings.cpp). A directory entry under the name a DOS search shows it by:
// its long name when that is a name DOS could hold, else its short name; false when it has
// neither.
bool DosNameOf(const WIN32_FIND_DATAW& entry, std::string& dos, std::wstring& name);
// What a look at a directory says of it, and its version; false when there is no directory
// by that path.
bool LookAtDirectory(const std::wstring& dir, sys::FileInfo& info, sys::DirectoryVersion& version);

// A console control event (Ctrl-C, Ctrl-Break, the console closing) is handled on a thread
// of its own while the main thread goes on. The main thread holds this lock whenever it
// changes what the handler reads (the output held back, the files being written, the
// console mode); the handler takes it and keeps it until the process ends, so the main
// thread stops at its next such change and never sees the state half cleaned up. Held
// again by the thread that holds it, it nests (win32_platform.cpp; sys::Lock is this lock).
void Lock();
void Unlock();
using sys::Locked;  // sys::Lock is this lock

// The console (win32_console.cpp).
bool IsConsole(HANDLE handle);
void RestoreConsole();

// Staged files (win32_staged.cpp).
// Whether a directory entry is a file being written aside, under its temporary name.
bool IsTemporaryName(const wchar_t* name);

// The start of a tool (win32_platform.cpp).
void StartWindows();

}  // namespace win32
