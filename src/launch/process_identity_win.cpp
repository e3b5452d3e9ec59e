/*
 * Both functions open a process by pid with limited query rights and close the handle before
 * returning. They read either its creation time, as a decimal count of FILETIME's 100-nanosecond
 * ticks, or the folder of its program image. A pid outside 1..MAXDWORD is an error.
 */
#include <windows.h>

#include <filesystem>
#include <string>

#include "launch/launch.h"
#include "platform/syserror.h"

namespace herald::launch {

Result<std::string> ProcessStartIdentity(std::int64_t pid) {
  if (pid <= 0 || pid > static_cast<std::int64_t>(MAXDWORD)) {
    return Error("process: no such process");
  }
  HANDLE handle = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (handle == nullptr) return Error("process: no such process");
  FILETIME created{}, exited{}, kernel{}, user{};
  DWORD code = 0;
  // An ended process whose object some handle still keeps open still has times, so the
  // STILL_ACTIVE check is what turns it into "no such process".
  const bool ok = ::GetProcessTimes(handle, &created, &exited, &kernel, &user) &&
                  ::GetExitCodeProcess(handle, &code) && code == STILL_ACTIVE;
  ::CloseHandle(handle);
  if (!ok) return Error("process: no such process");
  const std::uint64_t ticks =
      (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
  return std::to_string(ticks);
}

Result<std::filesystem::path> ProcessFolder(std::int64_t pid) {
  if (pid <= 0 || pid > static_cast<std::int64_t>(MAXDWORD)) {
    return Error("process: no such process");
  }
  HANDLE handle = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (handle == nullptr) return platform::LastSystemError("process: open");
  // Room for 32768 wide characters is enough for the longest extended-length path. On success,
  // size is rewritten to the count written without the NUL, and the resize trims to it.
  std::wstring image(32768, L'\0');
  DWORD size = static_cast<DWORD>(image.size());
  const bool ok = ::QueryFullProcessImageNameW(handle, 0, image.data(), &size);
  ::CloseHandle(handle);
  if (!ok) return platform::LastSystemError("process: program path");
  image.resize(size);
  return std::filesystem::path(image).parent_path();
}

}  // namespace herald::launch
