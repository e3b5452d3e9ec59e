// Environment variables through the Win32 environment block, kept in step
// with the C runtime's own copy (which getenv reads and which SetEnvironment-
// VariableW alone does not update).
#include <windows.h>

#include <cstdlib>

#include "platform/env.h"
#include "platform/utf16_win.h"

namespace herald::platform {

std::string Getenv(const char* name) { return LookupEnv(name).value_or(std::string()); }

std::optional<std::string> LookupEnv(const char* name) {
  const std::wstring wname = Widen(name);
  std::wstring value(64, L'\0');
  while (true) {
    ::SetLastError(ERROR_SUCCESS);
    DWORD n =
        ::GetEnvironmentVariableW(wname.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) {
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();  // set but empty
    }
    if (n < value.size()) {
      value.resize(n);
      return Narrow(value);
    }
    value.resize(n);  // n is the size needed, terminator included
  }
}

void Setenv(const char* name, const std::string& value) {
  const std::wstring wname = Widen(name);
  const std::wstring wvalue = Widen(value);
  // The runtime's copy first: an empty value removes it there (and may clear
  // the system's copy too), so the system's copy is written last.
  ::_wputenv_s(wname.c_str(), wvalue.c_str());
  ::SetEnvironmentVariableW(wname.c_str(), wvalue.c_str());
}

void Unsetenv(const char* name) {
  const std::wstring wname = Widen(name);
  ::_wputenv_s(wname.c_str(), L"");  // an empty value removes it from the runtime's copy
  ::SetEnvironmentVariableW(wname.c_str(), nullptr);
}

}  // namespace herald::platform
