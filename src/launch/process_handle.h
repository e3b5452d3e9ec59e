// ProcessHandle: an open handle on one process, the thing that keeps a
// launched process's identity when its pid is reused. Internal to launch.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

namespace herald::launch::detail {

// A Windows process handle (SYNCHRONIZE | PROCESS_QUERY_INFORMATION) or a
// Linux pidfd. The destructor closes it; holders share it through shared_ptr,
// so a handle stays valid for a caller still waiting on it after the registry
// forgot it.
class ProcessHandle {
 public:
  enum class State {
    kRunning,  // still runs (for Wait: the timeout passed first)
    kEnded,    // the process has ended
    kUnknown,  // the system could not say
  };

  // A handle on process `pid`; nullptr when none can be opened (no such
  // process, no access).
  static std::shared_ptr<ProcessHandle> Open(std::int64_t pid);

  // Takes over `handle`, the process handle its start gave (Windows; on
  // Linux a child's pid cannot pass on before it is reaped, so the pidfd is
  // opened by pid). Closed with the object.
  static std::shared_ptr<ProcessHandle> Adopt(std::intptr_t handle);

  ~ProcessHandle();
  ProcessHandle(const ProcessHandle&) = delete;
  ProcessHandle& operator=(const ProcessHandle&) = delete;

  // The state now, without waiting.
  State Poll() const;
  // Waits up to `timeout` for the process to end.
  State Wait(std::chrono::milliseconds timeout) const;

 private:
  explicit ProcessHandle(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_;
};

// Registers the handle a start gave for `pid` (Windows), so that CaptureProcessRef
// for that start keeps it rather than opening the process again by pid (a
// game that ended at once could have passed its pid on by then).
void RegisterStartedHandle(std::int64_t pid, std::shared_ptr<ProcessHandle> handle);

// Makes sure a started child of this process is reaped once it ends, so an
// ended client never lingers as a zombie. Called only after the child's handle
// is registered, so that its pid cannot be reused unnoticed in between. Does
// nothing where the system needs no reaping (Windows) or for a pid that is not
// a child of this process.
void ReapWhenEnded(std::int64_t pid);

}  // namespace herald::launch::detail
