// Windows: the Restart Manager knows which processes hold a file (open,
// mapped or running it). A session is started for the one file and the list
// read, growing the buffer while the system reports more processes.
#include <windows.h>

#include <restartmanager.h>

#include <string>

#include "platform/file_holders.h"
#include "platform/syserror.h"
#include "platform/utf16_win.h"

namespace herald::platform {
namespace {

// The list can grow between two calls; a few rounds are plenty.
constexpr int kListAttempts = 5;

class Session {
 public:
  Session() = default;
  ~Session() {
    if (started_) ::RmEndSession(handle_);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  DWORD Start() {
    WCHAR key[CCH_RM_SESSION_KEY + 1] = {};
    const DWORD rc = ::RmStartSession(&handle_, 0, key);
    started_ = rc == ERROR_SUCCESS;
    return rc;
  }
  DWORD Handle() const { return handle_; }

 private:
  DWORD handle_ = 0;
  bool started_ = false;
};

// The file name of the process's executable, or "" when it cannot be asked.
std::string imageName(DWORD pid) {
  HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (process == nullptr) return "";
  wchar_t buffer[MAX_PATH * 2];
  DWORD size = static_cast<DWORD>(std::size(buffer));
  const bool ok = ::QueryFullProcessImageNameW(process, 0, buffer, &size);
  ::CloseHandle(process);
  if (!ok) return "";
  return Narrow(std::filesystem::path(std::wstring(buffer, size)).filename().wstring());
}

}  // namespace

Result<std::vector<FileHolder>> FileHolders(const std::filesystem::path& path) {
  Session session;
  if (const DWORD rc = session.Start(); rc != ERROR_SUCCESS) {
    return SystemError("restart manager session for", path, static_cast<int>(rc));
  }
  const std::wstring file = path.wstring();
  LPCWSTR files[] = {file.c_str()};
  if (const DWORD rc = ::RmRegisterResources(session.Handle(), 1, files, 0, nullptr, 0, nullptr);
      rc != ERROR_SUCCESS) {
    return SystemError("restart manager register", path, static_cast<int>(rc));
  }
  std::vector<RM_PROCESS_INFO> infos;
  UINT count = 0;
  DWORD rc = ERROR_MORE_DATA;
  for (int attempt = 0; attempt < kListAttempts && rc == ERROR_MORE_DATA; ++attempt) {
    UINT needed = 0;
    DWORD reasons = 0;
    count = static_cast<UINT>(infos.size());
    rc = ::RmGetList(session.Handle(), &needed, &count, infos.empty() ? nullptr : infos.data(),
                     &reasons);
    if (rc == ERROR_MORE_DATA) infos.resize(needed);
  }
  if (rc != ERROR_SUCCESS)
    return SystemError("restart manager list for", path, static_cast<int>(rc));
  infos.resize(count);

  const DWORD self = ::GetCurrentProcessId();
  std::vector<FileHolder> holders;
  for (const RM_PROCESS_INFO& info : infos) {
    const DWORD pid = info.Process.dwProcessId;
    if (pid == self) continue;
    std::string name = Narrow(info.strAppName);
    if (name.empty()) name = imageName(pid);
    holders.push_back({.pid = static_cast<std::uint32_t>(pid), .name = std::move(name)});
  }
  return holders;
}

}  // namespace herald::platform
