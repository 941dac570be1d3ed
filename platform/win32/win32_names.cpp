// Names between Windows and DOS: UTF-8 inside the layer, the OEM code page in the core,
// wide characters in every Win32 call.
#include "platform/win32/win32_internal.h"

namespace win32 {
namespace {

// Bytes in a code page as wide characters.
std::wstring WideFrom(UINT page, std::string_view bytes) {
  if (bytes.empty()) return std::wstring();
  const int n = MultiByteToWideChar(page, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(page, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(), n);
  return wide;
}

}  // namespace

std::wstring Wide(std::string_view utf8) { return WideFrom(CP_UTF8, utf8); }

std::string Utf8(std::wstring_view wide) {
  if (wide.empty()) return std::string();
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string utf8(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), n, nullptr, nullptr);
  return utf8;
}

std::wstring FromOem(std::string_view oem) { return WideFrom(CP_OEMCP, oem); }

bool ToOem(std::wstring_view wide, std::string& oem) {
  oem.clear();
  if (wide.empty()) return true;
  BOOL lossy = FALSE;
  const int n = WideCharToMultiByte(CP_OEMCP, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()),
                                    nullptr, 0, nullptr, &lossy);
  oem.resize(static_cast<size_t>(n));
  WideCharToMultiByte(CP_OEMCP, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()), oem.data(), n,
                      nullptr, &lossy);
  return lossy == FALSE;
}

}  // namespace win32
