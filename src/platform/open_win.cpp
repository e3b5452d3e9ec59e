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

// Hands `target` to the shell's "open" verb.
Status shellOpen(const std::wstring& target, const std::filesystem::path& shown) {
  ComScope com;
  auto result = reinterpret_cast<INT_PTR>(
      ::ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (result <= 32) return LastSystemError("open", shown);
  return Ok();
}

}  // namespace

Status OpenURL(const std::string& url) {
  HERALD_TRY(CheckOpenableURL(url));
  return shellOpen(Widen(url), PathFromText(url));
}

Status OpenPage(const std::filesystem::path& page) {
  if (ToLowerASCII(PathText(page.extension())) != ".html") {
    return Error("open " + Quote(PathText(page)) + ": only .html pages are opened");
  }
  return shellOpen(page.wstring(), page);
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
