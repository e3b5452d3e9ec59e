// The polling loop every window positioner shares. Internal to launch.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "base/result.h"
#include "launch/launch.h"

namespace herald::launch::detail {

// Looks for the titled visible window of process `pid` and moves it: true when
// moved, false when no such window shows yet; an error ends the search.
using PlaceWindow = std::function<Result<bool>(std::int64_t pid)>;

// Calls `place` every 250 ms until it moves the window, the process of `ref`
// ends, `timeout` passes or `ctx` ends, with the positioner's messages for
// each ending.
Status PlaceWhenShown(const Context& ctx, const ProcessRef& ref, std::chrono::milliseconds timeout,
                      const PlaceWindow& place);

}  // namespace herald::launch::detail
