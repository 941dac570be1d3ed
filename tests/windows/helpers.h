// What the Windows test helpers share: a look at the copy being written aside, and the
// command line past the helper's own words.
#pragma once

#include <windows.h>

#include <string>

// The size of the file being written aside in dir, or -1 when there is none.
inline long long WrittenAside(const std::wstring& dir) {
  WIN32_FIND_DATAW entry{};
  HANDLE h = FindFirstFileW((dir + L"\\.*.prjdup-*").c_str(), &entry);
  if (h == INVALID_HANDLE_VALUE) return -1;
  FindClose(h);
  WIN32_FILE_ATTRIBUTE_DATA a{};
  if (!GetFileAttributesExW((dir + L"\\" + entry.cFileName).c_str(), GetFileExInfoStandard, &a)) return -1;
  return (static_cast<long long>(a.nFileSizeHigh) << 32) | a.nFileSizeLow;
}

// What follows the first n words of the command line, unparsed.
inline const wchar_t* After(const wchar_t* line, int n) {
  for (int i = 0; i < n; ++i) {
    while (*line == L' ') ++line;
    bool quoted = false;
    while (*line != 0 && (quoted || *line != L' ')) {
      if (*line == L'"') quoted = !quoted;
      ++line;
    }
  }
  while (*line == L' ') ++line;
  return line;
}
