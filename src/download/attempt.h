// One attempt of a fetch: resume from the bytes in the .part file (or start
// over), request the rest, and stream the body into the file under the stall
// timer. Whether the finished file is the payload is the caller's check.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "base/context.h"
#include "base/result.h"
#include "download/part_file.h"
#include "download/rate_limit.h"
#include "net/http_client.h"

namespace herald::download {

struct AttemptTarget {
  net::HttpClient& client;
  const std::string& url;
  std::int64_t wantSize;
  std::chrono::milliseconds stallTimeout;
  // The bandwidth limit every received piece waits for; none: unlimited.
  RateLimit* limit = nullptr;
};

// Runs one attempt. Succeeds when a usable answer's body ended normally, at
// most wantSize bytes long, and is in the closed .part file. A body longer
// than wantSize fails with ErrIntegrity (size, got wantSize + 1; URL and
// DestPath left for the caller). When `ctx` ends, its error is returned; when
// the stall timer ended the attempt, StallFailure.
Status RunAttempt(const Context& ctx, const AttemptTarget& target, PartFile& part);

}  // namespace herald::download
