// A bandwidth limit shared by every transfer of a patch: a token bucket
// filled at the limit's rate, from which each received piece takes its
// bytes, waiting when the bucket is empty. The bucket holds at most a
// quarter of a second of bytes, so no burst lifts the rate over any few
// seconds by more than a few percent.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>

#include "base/context.h"

namespace herald::download {

class RateLimit {
 public:
  using Clock = std::chrono::steady_clock;

  // `bytesPerSecond` above 0; an unlimited transfer has no RateLimit.
  explicit RateLimit(std::int64_t bytesPerSecond);

  // Takes `bytes` from the bucket, waiting until they fit or `ctx` ends.
  // Answers false when `ctx` ended.
  bool Take(const Context& ctx, std::int64_t bytes);

  std::int64_t BytesPerSecond() const { return rate_; }

 private:
  const std::int64_t rate_;
  const double capacity_;  // a quarter of a second of bytes
  std::mutex mu_;
  double tokens_;
  Clock::time_point filled_;
};

}  // namespace herald::download
