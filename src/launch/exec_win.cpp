// Starting the game on Windows: eqgame.exe itself, detached from the
// launcher's console, in a process group of its own, with no standard handles.
#include <windows.h>

#include "launch/launch.h"
#include "launch/process_handle.h"
#include "platform/command_line_win.h"
#include "platform/syserror.h"
#include "platform/utf16_win.h"

namespace herald::launch {

Result<std::int64_t> DefaultExec(const Command& command) {
  std::wstring commandLine = platform::QuoteCommandLineArgument(command.Program.wstring());
  for (const auto& arg : command.Args) {
    commandLine += L" " + platform::EscapeCommandLineArgument(platform::Widen(arg));
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  const std::wstring workingDir = command.WorkingDir.wstring();
  if (!::CreateProcessW(command.Program.c_str(), commandLine.data(), nullptr, nullptr,
                        /*bInheritHandles=*/FALSE, command.CreationFlags, /*lpEnvironment=*/nullptr,
                        workingDir.empty() ? nullptr : workingDir.c_str(), &startup, &info)) {
    return platform::LastSystemError("CreateProcess", command.Program);
  }
  ::CloseHandle(info.hThread);
  // The start's own handle names this process for good; opening it again by
  // pid later could reach another program if the game ended at once.
  const auto pid = static_cast<std::int64_t>(info.dwProcessId);
  detail::RegisterStartedHandle(
      pid, detail::ProcessHandle::Adopt(reinterpret_cast<std::intptr_t>(info.hProcess)));
  return pid;
}

}  // namespace herald::launch
