// Windows process handles: a handle keeps its process object, and so the
// process's identity, alive after the process ends and its id is reused.
#include <windows.h>

#include <algorithm>

#include "launch/process_handle.h"

namespace herald::launch::detail {
namespace {

// SYNCHRONIZE | PROCESS_QUERY_INFORMATION: wait on it and read its exit code.
constexpr DWORD kHandleAccess = 0x00100400;

HANDLE h(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

std::shared_ptr<ProcessHandle> ProcessHandle::Open(std::int64_t pid) {
  if (pid <= 0 || pid > static_cast<std::int64_t>(MAXDWORD)) return nullptr;
  HANDLE handle = ::OpenProcess(kHandleAccess, FALSE, static_cast<DWORD>(pid));
  if (handle == nullptr) return nullptr;
  return std::shared_ptr<ProcessHandle>(new ProcessHandle(reinterpret_cast<std::intptr_t>(handle)));
}

std::shared_ptr<ProcessHandle> ProcessHandle::Adopt(std::intptr_t handle) {
  return std::shared_ptr<ProcessHandle>(new ProcessHandle(handle));
}

ProcessHandle::~ProcessHandle() { ::CloseHandle(h(handle_)); }

ProcessHandle::State ProcessHandle::Poll() const {
  switch (::WaitForSingleObject(h(handle_), 0)) {
    case WAIT_OBJECT_0:
      return State::kEnded;
    case WAIT_TIMEOUT:
      break;
    default:
      return State::kUnknown;
  }
  DWORD code = 0;
  if (!::GetExitCodeProcess(h(handle_), &code)) return State::kUnknown;
  return code == STILL_ACTIVE ? State::kRunning : State::kEnded;
}

ProcessHandle::State ProcessHandle::Wait(std::chrono::milliseconds timeout) const {
  // INFINITE is one more than the longest wait asked for.
  const auto ms = static_cast<DWORD>(std::clamp<std::int64_t>(timeout.count(), 0, INFINITE - 1));
  switch (::WaitForSingleObject(h(handle_), ms)) {
    case WAIT_OBJECT_0:
      return State::kEnded;
    case WAIT_TIMEOUT:
      return State::kRunning;
    default:
      return State::kUnknown;
  }
}

// Windows keeps no zombies: an ended process is gone once its handles close.
void ReapWhenEnded(std::int64_t /*pid*/) {}

}  // namespace herald::launch::detail
