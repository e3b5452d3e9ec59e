// The system's text for a Win32 message code (Windows builds only).
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace herald::platform {

// The text FormatMessage gives for `code`, from the system's table or first
// from `module`'s when one is given, without its trailing line break; empty
// when neither has one. Messages name what they are about through inserts
// ("Bad EXE format for %1."), which are never expanded from arguments (an
// unexpected insert would read memory that was never passed): each one
// becomes `subject`, or "it" when there is none.
std::string SystemMessage(DWORD code, std::string_view subject = {}, HMODULE module = nullptr);

}  // namespace herald::platform
