#include "launch/window_search.h"

#include <fmt/format.h>

#include <algorithm>

namespace herald::launch::detail {

namespace {
constexpr std::chrono::milliseconds kPollInterval(250);
}

Status PlaceWhenShown(const Context& ctx, const ProcessRef& ref, std::chrono::milliseconds timeout,
                      const PlaceWindow& place) {
  using std::chrono::steady_clock;
  if (ref.PID <= 0) return Error(fmt::format("launch: invalid pid {}", ref.PID));
  const auto deadline = steady_clock::now() + timeout;
  while (true) {
    if (auto ended = ctx.Err()) return *ended;
    const auto now = steady_clock::now();
    if (now >= deadline) {
      return Error(fmt::format("launch: timed out waiting for window for pid {}", ref.PID));
    }
    // Also the answer for a process without a registered handle.
    if (WaitProcessRef(ref, std::chrono::milliseconds(0))) {
      return Error("launch: process exited before window appeared");
    }
    HERALD_ASSIGN_OR_RETURN(const bool placed, place(ref.PID));
    if (placed) return Ok();
    // Waiting on the process rather than sleeping notices an exit at once.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - steady_clock::now());
    (void)WaitProcessRef(ref, std::clamp(left, std::chrono::milliseconds(0), kPollInterval));
  }
}

}  // namespace herald::launch::detail
