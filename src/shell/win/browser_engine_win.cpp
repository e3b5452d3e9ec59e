/*
 * Finds an installed browser engine from its App Paths registration, trying Edge before Chrome
 * and, for each, the user's hive before the machine's. registeredProgram reads the key's default
 * value in two calls, one for the size and one for the text. It then strips one pair of
 * surrounding quotes and accepts the path only when it names an existing regular file.
 */
#include "shell/win/browser_engine_win.h"

#include <windows.h>

#include <array>
#include <system_error>

namespace herald::shell::win {
namespace {

// The default value of App Paths\<exe> under `root`, when it names a file.
std::optional<std::filesystem::path> registeredProgram(HKEY root, const wchar_t* exe) {
  const std::wstring key =
      std::wstring(L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\") + exe;
  DWORD bytes = 0;
  // With a null buffer, this call only reports the size in bytes, terminator included; less than
  // one wide character means there is no usable value.
  if (::RegGetValueW(root, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, nullptr, &bytes) !=
          ERROR_SUCCESS ||
      bytes < sizeof(wchar_t)) {
    return std::nullopt;
  }
  std::wstring value(bytes / sizeof(wchar_t), L'\0');
  if (::RegGetValueW(root, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, value.data(), &bytes) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  // This drops the terminator and anything after it.
  value.resize(::wcsnlen(value.c_str(), value.size()));
  // Some installers register the path in quotes.
  if (value.size() >= 2 && value.front() == L'"' && value.back() == L'"') {
    value = value.substr(1, value.size() - 2);
  }
  std::error_code ec;
  std::filesystem::path program(value);
  // Filesystem errors are held in ec and count as no program.
  if (value.empty() || !std::filesystem::is_regular_file(program, ec)) return std::nullopt;
  return program;
}

}  // namespace

std::optional<BrowserEngine> FindBrowserEngine() {
  struct Candidate {
    const char* name;
    const wchar_t* exe;
  };
  constexpr std::array<Candidate, 2> kEngines{
      {{"Microsoft Edge", L"msedge.exe"}, {"Google Chrome", L"chrome.exe"}}};
  for (const Candidate& c : kEngines) {
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
      if (auto program = registeredProgram(root, c.exe)) return BrowserEngine{c.name, *program};
    }
  }
  return std::nullopt;
}

}  // namespace herald::shell::win
