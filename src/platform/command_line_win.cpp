/*
 * Quotes Windows command-line arguments so that backslashes and quotes survive parsing, and leaves
 * arguments that need no quoting unchanged.
 */
#include "platform/command_line_win.h"

namespace herald::platform {

std::wstring QuoteCommandLineArgument(const std::wstring& arg) {
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // A run of n backslashes before a quote becomes 2n+1. One backslash followed by a quote is
    // written as three backslashes and the quote.
    if (c == L'"') backslashes = backslashes * 2 + 1;
    out.append(backslashes, L'\\');
    backslashes = 0;
    out.push_back(c);
  }
  // Trailing backslashes are doubled because the closing quote follows them.
  out.append(backslashes * 2, L'\\');
  out.push_back(L'"');
  return out;
}

std::wstring EscapeCommandLineArgument(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  return QuoteCommandLineArgument(arg);
}

}  // namespace herald::platform
