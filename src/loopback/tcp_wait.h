// The waiting loop shared by the POSIX and Windows sockets (private to this module).
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>

#include "loopback/tcp.h"

namespace herald::loopback::detail {

// Waits are sliced so a flag set by another thread (Shutdown, Close) is seen
// within one slice, whatever the system does with a socket shut down under a
// waiting poll.
inline constexpr std::chrono::milliseconds kWaitSlice{100};

// Calls `poll(timeoutMs)` (returning >0 when ready, 0 when not yet, <0 on an
// error) until the socket is ready, `stop` is set or `deadline` passes.
template <class Poll>
Status WaitReady(const std::atomic<bool>& stop, Deadline deadline, Poll poll) {
  while (true) {
    if (stop) return ErrSocketShutdown;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return ErrSocketDeadline;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    const int rc =
        poll(static_cast<int>(std::clamp(left, std::chrono::milliseconds(1), kWaitSlice).count()));
    if (rc > 0) return Ok();
    if (rc < 0) return Error("socket: wait failed");
  }
}

}  // namespace herald::loopback::detail
