// The handle registry: one process-wide map from pid to the handle opened
// right after that pid was started.
#include <algorithm>
#include <map>
#include <mutex>
#include <set>

#include "launch/launch.h"
#include "launch/process_handle.h"

namespace herald::launch {
namespace {

using detail::ProcessHandle;
using State = ProcessHandle::State;

// The lock is held only for a lookup, an insert or a removal, never across a
// wait: callers wait on their own shared copy of the handle.
class Registry {
 public:
  void Put(std::int64_t pid, std::shared_ptr<ProcessHandle> handle) {
    std::lock_guard lock(mu_);
    handles_[pid] = std::move(handle);  // drops (closes) a handle already there
  }
  // Puts the handle of a start, kept by the capture that follows it.
  void PutStarted(std::int64_t pid, std::shared_ptr<ProcessHandle> handle) {
    std::lock_guard lock(mu_);
    handles_[pid] = std::move(handle);
    started_.insert(pid);
  }
  // Whether a start registered its own handle for `pid` since the last
  // capture, forgetting that it did.
  bool TakeStarted(std::int64_t pid) {
    std::lock_guard lock(mu_);
    return started_.erase(pid) > 0;
  }
  std::shared_ptr<ProcessHandle> Find(std::int64_t pid) {
    std::lock_guard lock(mu_);
    auto it = handles_.find(pid);
    return it == handles_.end() ? nullptr : it->second;
  }
  // Forgets `handle`, unless a later launch has registered another for the pid.
  void Forget(std::int64_t pid, const std::shared_ptr<ProcessHandle>& handle) {
    std::lock_guard lock(mu_);
    if (auto it = handles_.find(pid); it != handles_.end() && it->second == handle) {
      handles_.erase(it);
    }
  }

 private:
  std::mutex mu_;
  std::map<std::int64_t, std::shared_ptr<ProcessHandle>> handles_;
  std::set<std::int64_t> started_;
};

Registry& registry() {
  static Registry* r = new Registry;  // lives as long as the launcher; never destroyed
  return *r;
}

}  // namespace

namespace detail {

void RegisterStartedHandle(std::int64_t pid, std::shared_ptr<ProcessHandle> handle) {
  if (pid > 0 && handle) registry().PutStarted(pid, std::move(handle));
}

}  // namespace detail

ProcessRef CaptureProcessRef(std::int64_t pid, Time startedAt) {
  if (pid > 0 && !registry().TakeStarted(pid)) {
    if (auto handle = ProcessHandle::Open(pid)) registry().Put(pid, std::move(handle));
  }
  return ProcessRef{.PID = pid, .StartedAt = startedAt};
}

bool ProcessRefAlive(const ProcessRef& ref) {
  if (ref.PID <= 0) return false;
  auto handle = registry().Find(ref.PID);
  if (!handle) return DefaultProcessAlive(ref.PID);
  switch (handle->Poll()) {
    case State::kRunning:
      return true;
    case State::kEnded:
      registry().Forget(ref.PID, handle);
      return false;
    case State::kUnknown:
      return false;
  }
  return false;
}

bool WaitProcessRef(const ProcessRef& ref, std::chrono::milliseconds timeout) {
  if (ref.PID <= 0) return true;
  auto handle = registry().Find(ref.PID);
  if (!handle) return true;
  switch (handle->Wait(std::max(timeout, std::chrono::milliseconds(1)))) {
    case State::kRunning:
      return false;
    case State::kEnded:
      // The handle stays registered: until ProcessRefAlive forgets it, the
      // ref answers "ended" from it, never from the bare pid (which may still
      // be an unreaped zombie, or already another program).
      return true;
    case State::kUnknown:
      return true;
  }
  return true;
}

}  // namespace herald::launch
