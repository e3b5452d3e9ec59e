/*
 * Fetches a Win32 message through FormatMessageW with inserts left literal, trims its line break,
 * and then replaces each insert with a caller-given subject. For example, "Bad EXE format for %1."
 * with the subject "game.exe" becomes "Bad EXE format for game.exe.".
 */
#include "platform/system_message_win.h"

#include <cwctype>

#include "platform/utf16_win.h"

namespace herald::platform {
namespace {

// Replaces every insert ("%1" to "%99", with an optional "!format!" after
// it) with `subject`; every other character stays.
std::wstring fillInserts(std::wstring_view text, const std::wstring& subject) {
  std::wstring out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A lone "%" at the end, a "%" before a non-digit, and "%0" are all copied as they are.
    if (text[i] != L'%' || i + 1 >= text.size() || !std::iswdigit(text[i + 1]) ||
        text[i + 1] == L'0') {
      out.push_back(text[i]);
      continue;
    }
    std::size_t end = i + 2;
    // At most two digits are taken, so "%123" becomes the subject followed by "3".
    if (end < text.size() && std::iswdigit(text[end])) ++end;
    if (end < text.size() && text[end] == L'!') {
      const std::size_t close = text.find(L'!', end + 1);
      // A "!" with no closing "!" is left in the output after the subject.
      if (close != std::wstring_view::npos) end = close + 1;
    }
    out += subject;
    i = end - 1;
  }
  return out;
}

}  // namespace

std::string SystemMessage(DWORD code, std::string_view subject, HMODULE module) {
  DWORD flags =
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  // When a module is given, its message table is searched first and the system's table is the
  // fallback.
  if (module != nullptr) flags |= FORMAT_MESSAGE_FROM_HMODULE;
  wchar_t* buffer = nullptr;
  DWORD n =
      ::FormatMessageW(flags, module, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text;
  if (n > 0 && buffer != nullptr) text.assign(buffer, n);
  if (buffer != nullptr) ::LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
    text.pop_back();
  }
  // The text from FormatMessageW ends in CR LF (and sometimes a space), so these are trimmed
  // before the inserts are replaced.
  return Narrow(fillInserts(text, subject.empty() ? std::wstring(L"it") : Widen(subject)));
}

}  // namespace herald::platform
