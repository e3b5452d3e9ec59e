#include <windows.h>

#include <cstdint>

#include "platform/process.h"

namespace herald::platform {

bool ProcessAlive(std::int64_t pid) {
  if (pid <= 0 || pid > static_cast<std::int64_t>(UINT32_MAX)) return false;
  const DWORD id = static_cast<DWORD>(pid);
  if (HANDLE h = ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id)) {
    // A handle also opens for a process that has ended while someone still
    // holds a handle to it; only a signalled process is gone.
    const bool running = ::WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
    ::CloseHandle(h);
    return running;
  }
  if (::GetLastError() != ERROR_ACCESS_DENIED) return false;  // no such process
  // Another user's process may refuse SYNCHRONIZE but still answer queries.
  if (HANDLE h = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id)) {
    DWORD code = 0;
    const bool running = ::GetExitCodeProcess(h, &code) && code == STILL_ACTIVE;
    ::CloseHandle(h);
    return running;
  }
  // Access denied: the process exists but belongs to someone we may not look at.
  return ::GetLastError() == ERROR_ACCESS_DENIED;
}

std::int64_t CurrentProcessID() { return static_cast<std::int64_t>(::GetCurrentProcessId()); }

}  // namespace herald::platform
