/*
 * Converts between UTF-8 and UTF-16 in two passes: the first call measures the output, and the
 * second fills a buffer of exactly that size.
 */
#include "platform/utf16_win.h"

#include <windows.h>

#include <climits>

namespace herald::platform {

std::wstring Widen(std::string_view utf8) {
  // The Win32 calls take an int length, so longer input returns empty, as empty input does. A
  // failed conversion also returns empty.
  if (utf8.empty() || utf8.size() > INT_MAX) return std::wstring();
  const int size = static_cast<int>(utf8.size());
  // Because the length is given explicitly, no terminating zero is counted or written.
  int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, out.data(), n);
  return out;
}

std::string Narrow(std::wstring_view utf16) {
  if (utf16.empty() || utf16.size() > INT_MAX) return std::string();
  const int size = static_cast<int>(utf16.size());
  int n = ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, out.data(), n, nullptr, nullptr);
  return out;
}

}  // namespace herald::platform
