// Finding running clients on Windows: a walk of the system's process list.
#include <windows.h>
// tlhelp32.h needs windows.h first.
#include <tlhelp32.h>

#include "base/strings.h"
#include "launch/launch.h"
#include "platform/syserror.h"
#include "platform/utf16_win.h"

namespace herald::launch {

Result<std::vector<std::int64_t>> FindEqgameProcesses() {
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return platform::LastSystemError("process snapshot");
  std::vector<std::int64_t> pids;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  BOOL more = ::Process32FirstW(snapshot, &entry);
  while (more) {
    if (EqualFoldASCII(platform::Narrow(entry.szExeFile), "eqgame.exe")) {
      pids.push_back(static_cast<std::int64_t>(entry.th32ProcessID));
    }
    more = ::Process32NextW(snapshot, &entry);
  }
  // The walk ends at the first error; running out of entries is the normal end.
  const DWORD err = ::GetLastError();
  ::CloseHandle(snapshot);
  if (err == ERROR_NO_MORE_FILES) return pids;
  ::SetLastError(err);
  return platform::LastSystemError("process list");
}

}  // namespace herald::launch
