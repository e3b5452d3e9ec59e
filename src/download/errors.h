// The downloader's failures: their texts, and which of them a new attempt
// may cure.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"
#include "download/download.h"

namespace herald::download {

inline const Sentinel ErrContentRangeMismatch{"download: content-range mismatch"};
inline const Sentinel ErrRangeNotSatisfiable{"download: range not satisfiable after restart"};

// The server answered with an unusable status; found with As<httpStatusError>.
struct httpStatusError {
  int Code = 0;

  // "download: http status <code>"
  std::string Text() const;
};

Error HTTPStatusFailure(int code);

// The error carrying `integrity`, with its text.
Error IntegrityFailure(ErrIntegrity integrity);
// The error carrying ErrIntegrityCleanup: wraps the integrity error and `remove`.
Error IntegrityCleanupFailure(ErrIntegrity integrity, const Error& remove);

// "download: <op> <redacted url>: <cause>" where the cause hides addresses
// and system texts: ErrTimedOut for a time-out, "network error" for another
// network failure, "connection error" for a system error and "transport
// error" for anything else. Wraps the sanitised cause and the original.
Error TransportFailure(std::string_view op, std::string_view url, const Error& cause);

// "download: <redacted url>: no data for <stall>: timed out", wrapping ErrTimedOut.
Error StallFailure(std::string_view url, std::chrono::milliseconds stall);

// Whether a failed attempt may be followed by another: everything but an
// unusable status other than 429 and 5xx.
bool IsRetryable(const Error& err);

// "download: <step>: <cause>", keeping the cause's identity.
Error StepFailure(std::string_view step, const Error& cause);

}  // namespace herald::download
