#include <windows.h>

#include "platform/command_line_win.h"
#include "platform/syserror.h"
#include "platform/utf16_win.h"
#include "selfupdate/start_process.h"

namespace herald::selfupdate {

Status StartDetached(const std::filesystem::path& program, const std::vector<std::string>& args) {
  std::wstring commandLine = platform::QuoteCommandLineArgument(program.wstring());
  for (const auto& arg : args) {
    commandLine += L" " + platform::EscapeCommandLineArgument(platform::Widen(arg));
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr,
                        /*bInheritHandles=*/FALSE, 0, nullptr, nullptr, &startup, &info)) {
    return platform::LastSystemError("CreateProcess", program);
  }
  ::CloseHandle(info.hThread);
  ::CloseHandle(info.hProcess);
  return Ok();
}

}  // namespace herald::selfupdate
