#include "download/rate_limit.h"

#include <algorithm>

namespace herald::download {

RateLimit::RateLimit(std::int64_t bytesPerSecond)
    : rate_(std::max<std::int64_t>(1, bytesPerSecond)),
      capacity_(static_cast<double>(rate_) / 4),
      tokens_(capacity_),
      filled_(Clock::now()) {}

bool RateLimit::Take(const Context& ctx, std::int64_t bytes) {
  std::chrono::nanoseconds wait{0};
  {
    std::lock_guard lock(mu_);
    const Clock::time_point now = Clock::now();
    const std::chrono::duration<double> since = now - filled_;
    tokens_ = std::min(capacity_, tokens_ + since.count() * static_cast<double>(rate_));
    filled_ = now;
    // The piece is taken at once, into debt when it is larger than what is
    // left; the taker then waits until the debt is paid, so the takers
    // share the rate in the order they came.
    tokens_ -= static_cast<double>(bytes);
    if (tokens_ < 0) {
      wait = std::chrono::duration_cast<std::chrono::nanoseconds>(
          std::chrono::duration<double>(-tokens_ / static_cast<double>(rate_)));
    }
  }
  if (wait.count() == 0) return !ctx.Err();
  return ctx.SleepFor(std::chrono::ceil<std::chrono::milliseconds>(wait));
}

}  // namespace herald::download
