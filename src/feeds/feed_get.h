// The transport the community feeds share (server status, leaderboard,
// changelog): one GET of a published document under a 5-second limit, a body
// cap, and a redirect policy that keeps every hop on an acceptable address.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "base/context.h"
#include "base/error.h"
#include "base/result.h"
#include "net/http_client.h"

namespace herald::feeds {

inline constexpr std::chrono::seconds kFeedTimeout{5};

inline const Sentinel ErrUnsafeRedirect{"unsafe redirect"};
inline const Sentinel ErrDowngrade{"downgrade"};

// Follows at most two redirects, each to an address that passes
// textsafe::AllowedHTTPURL, and never from "https" to another scheme: that
// refusal is `downgrade`, the others ErrUnsafeRedirect.
net::RedirectPolicy FeedRedirects(const Sentinel& downgrade);

struct FeedRequest {
  std::string url;  // parsed and allowed by the caller
  net::Headers headers;
  std::int64_t maxBodyBytes = 0;
  net::RedirectPolicy redirects;
  // Carries the request; absent: a new platform client.
  std::shared_ptr<net::HttpClient> client;
};

// Sends the GET with the feed limits. A body over the cap fails with
// net::ErrBodyTooLarge; the status is the caller's to judge.
Result<net::Response> Get(const Context& ctx, const FeedRequest& request);

}  // namespace herald::feeds
