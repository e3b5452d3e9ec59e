// Handing addresses and folders to the Windows shell.
#include <windows.h>

#include <objbase.h>
#include <shellapi.h>

#include "base/strings.h"
#include "platform/command_line_win.h"
#include "platform/open.h"
#include "platform/syserror.h"
#include "platform/utf16_win.h"

namespace herald::platform {
namespace {

// COM for the calling thread while the shell is asked to open something
// (ShellExecute may hand the work to shell extensions that need it).
class ComScope {
 public:
  ComScope()
      : ok_(SUCCEEDED(
            ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}
  ~ComScope() {
    if (ok_) ::CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

 private:
  bool ok_;
};

}  // namespace

Status OpenURL(const std::string& url) {
  // The shell "opens" programs and documents as well as addresses: only web
  // addresses are handed over, so a crafted text can never start a program.
  const std::string lower = ToLowerASCII(url.substr(0, 8));
  if (!lower.starts_with("http://") && !lower.starts_with("https://")) {
    return Error("open " + Quote(url) + ": only http and https addresses are opened");
  }
  ComScope com;
  const std::wstring wide = Widen(url);
  auto result = reinterpret_cast<INT_PTR>(
      ::ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (result <= 32) return LastSystemError("open", PathFromText(url));
  return Ok();
}

Status OpenFolder(const std::filesystem::path& folder) {
  // explorer.exe from the Windows folder (never found through the search
  // path) with the folder as its single argument.
  std::wstring windows(MAX_PATH, L'\0');
  UINT n = ::GetWindowsDirectoryW(windows.data(), static_cast<UINT>(windows.size()));
  if (n == 0 || n >= windows.size()) return LastSystemError("start", "explorer.exe");
  windows.resize(n);
  const std::wstring program = windows + L"\\explorer.exe";
  std::wstring commandLine =
      QuoteCommandLineArgument(program) + L" " + QuoteCommandLineArgument(folder.wstring());

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &info)) {
    return LastSystemError("start", std::filesystem::path(program));
  }
  ::CloseHandle(info.hThread);
  ::CloseHandle(info.hProcess);
  return Ok();
}

bool HasDisplay() { return true; }

}  // namespace herald::platform
