#include <windows.h>

// initguid.h first: it makes knownfolders.h define the FOLDERID_ constants here.
#include <initguid.h>

#include <knownfolders.h>
#include <shlobj.h>

#include "base/strings.h"
#include "platform/env.h"
#include "platform/paths.h"
#include "platform/syserror.h"

namespace herald::platform {
namespace {

// The path of a known folder, or an error naming `what`.
Result<std::filesystem::path> knownFolder(REFKNOWNFOLDERID id, const char* what) {
  wchar_t* path = nullptr;
  HRESULT hr = ::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path);
  std::filesystem::path out;
  if (SUCCEEDED(hr) && path != nullptr) out = std::filesystem::path(path);
  ::CoTaskMemFree(path);
  if (FAILED(hr) || out.empty()) {
    return SystemError(std::string("known folder"), what, static_cast<int>(HRESULT_CODE(hr)));
  }
  return out;
}

// An absolute folder from an environment variable, when it names one.
std::optional<std::filesystem::path> folderFromEnv(const char* name) {
  std::string value = Getenv(name);
  if (value.empty()) return std::nullopt;
  std::filesystem::path p = PathFromText(value);
  if (!p.is_absolute()) return std::nullopt;
  return p;
}

}  // namespace

Result<std::filesystem::path> ExecutablePath() {
  std::wstring buffer(MAX_PATH, L'\0');
  while (true) {
    DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return LastSystemError("executable path", "");
    if (n < buffer.size()) {
      buffer.resize(n);
      return std::filesystem::path(buffer);
    }
    buffer.resize(buffer.size() * 2);  // truncated: try a larger buffer
  }
}

Result<std::filesystem::path> UserConfigDir() {
  // %APPDATA% names the roaming application data folder (and, as
  // $XDG_CONFIG_HOME elsewhere, lets a test or a portable setup move it);
  // the shell's known folder when it is unset.
  if (auto env = folderFromEnv("APPDATA")) return *env;
  auto folder = knownFolder(FOLDERID_RoamingAppData, "RoamingAppData");
  if (folder) return folder;
  return Error::Wrap("%AppData% is not defined", folder.error());
}

Result<std::filesystem::path> HomeDir() {
  if (auto env = folderFromEnv("USERPROFILE")) return *env;
  auto folder = knownFolder(FOLDERID_Profile, "Profile");
  if (folder) return folder;
  return Error::Wrap("%userprofile% is not defined", folder.error());
}

std::string ExampleClientFolder() { return "C:\\EverQuest"; }

}  // namespace herald::platform
