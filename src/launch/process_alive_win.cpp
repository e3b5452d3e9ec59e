/*
 * The process is opened by pid, and only an exit code of STILL_ACTIVE counts as running; a pid
 * that cannot be opened counts as ended.
 */
#include <windows.h>

#include "launch/launch.h"

namespace herald::launch {

bool DefaultProcessAlive(std::int64_t pid) {
  if (pid <= 0 || pid > static_cast<std::int64_t>(MAXDWORD)) return false;
  HANDLE handle = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (handle == nullptr) return false;
  DWORD code = 0;
  const bool alive = ::GetExitCodeProcess(handle, &code) && code == STILL_ACTIVE;
  ::CloseHandle(handle);
  return alive;
}

}  // namespace herald::launch
