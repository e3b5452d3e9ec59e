// Building Windows command lines (Windows builds only).
#pragma once

#include <string>

namespace herald::platform {

// One argument in double quotes, escaped so that CommandLineToArgvW and the C
// runtime read it back unchanged (backslashes doubled before a quote).
std::wstring QuoteCommandLineArgument(const std::wstring& arg);
// One argument as the standard rules write it: unchanged when it is not empty
// and holds no space, tab, newline or double quote, else quoted as above.
std::wstring EscapeCommandLineArgument(const std::wstring& arg);

}  // namespace herald::platform
