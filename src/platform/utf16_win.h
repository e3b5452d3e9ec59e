// UTF-8 <-> UTF-16 for Win32 calls (Windows builds only). The launcher keeps
// every text in UTF-8; the wide forms exist only at the system boundary.
#pragma once

#include <string>
#include <string_view>

namespace herald::platform {

// Malformed input never fails: invalid UTF-8 sequences and unpaired
// surrogates become U+FFFD.
std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);

}  // namespace herald::platform
