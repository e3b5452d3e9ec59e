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

// Makes sure a started child of this process is reaped once it ends, so an
// ended client never lingers as a zombie. Called only after the child's handle
// is registered, so that its pid cannot be reused unnoticed in between. Does
// nothing where the system needs no reaping (Windows) or for a pid that is not
// a child of this process.
void ReapWhenEnded(std::int64_t pid);

}  // namespace herald::launch::detail
