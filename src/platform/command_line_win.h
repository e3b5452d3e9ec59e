// Building Windows command lines (Windows builds only).
#pragma once

#include <string>

namespace herald::platform {

// One argument in double quotes, escaped so that CommandLineToArgvW and the C
// runtime read it back unchanged (backslashes doubled before a quote).
std::wstring QuoteCommandLineArgument(const std::wstring& arg);

}  // namespace herald::platform
