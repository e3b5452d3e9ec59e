// Linux process handles: a pidfd refers to one process for as long as it is
// open, whatever pid the kernel hands out later, and turns readable when that
// process ends.
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <thread>

#include "launch/process_handle.h"

namespace herald::launch::detail {

std::shared_ptr<ProcessHandle> ProcessHandle::Open(std::int64_t pid) {
  if (pid <= 0 || pid > INT_MAX) return nullptr;
  // The system call itself: glibc's pidfd_open wrapper is missing from older
  // releases and its header lacks C linkage in some.
  const auto fd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
  if (fd < 0) return nullptr;
  return std::shared_ptr<ProcessHandle>(new ProcessHandle(fd));
}

ProcessHandle::~ProcessHandle() { ::close(static_cast<int>(handle_)); }

ProcessHandle::State ProcessHandle::Poll() const { return Wait(std::chrono::milliseconds(0)); }

ProcessHandle::State ProcessHandle::Wait(std::chrono::milliseconds timeout) const {
  pollfd p{.fd = static_cast<int>(handle_), .events = POLLIN, .revents = 0};
  const auto ms = static_cast<int>(std::min<std::int64_t>(timeout.count(), INT_MAX));
  int rc = 0;
  do {
    rc = ::poll(&p, 1, ms);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) return State::kUnknown;
  if (rc == 0) return State::kRunning;
  return (p.revents & POLLIN) != 0 ? State::kEnded : State::kUnknown;
}

void ReapWhenEnded(std::int64_t pid) {
  if (pid <= 0 || pid > INT_MAX) return;
  // waitpid answers ECHILD at once for a process that is not our child.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(static_cast<pid_t>(pid), &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

}  // namespace herald::launch::detail
