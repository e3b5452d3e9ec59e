/*
 * Builds the feeds' redirect check and sends one GET carrying the shared timeout and the caller's
 * headers, body cap and redirect policy.
 */
#include "feeds/feed_get.h"

#include "base/url.h"
#include "textsafe/textsafe.h"

namespace herald::feeds {

net::RedirectPolicy FeedRedirects(const Sentinel& downgrade) {
  // `downgrade` is captured by reference, so the sentinel must outlive the policy. With
  // requestsSoFar counting the requests already sent, the third redirect is refused. An unparsable
  // `from` is not treated as https.
  return [&downgrade](int requestsSoFar, const std::string& from, const std::string& to) -> Status {
    auto target = ParseURL(to);
    if (requestsSoFar >= 3 || !target || !textsafe::AllowedHTTPURL(&*target)) {
      return ErrUnsafeRedirect;
    }
    auto source = ParseURL(from);
    if (source && source->scheme == "https" && target->scheme != "https") return downgrade;
    return Ok();
  };
}

Result<net::Response> Get(const Context& ctx, const FeedRequest& request) {
  net::Request req;
  req.url = request.url;
  req.headers = request.headers;
  req.timeout = kFeedTimeout;
  req.maxBodyBytes = request.maxBodyBytes;
  req.redirectPolicy = request.redirects;
  // Without a client, each call makes a new one.
  std::shared_ptr<net::HttpClient> client = request.client ? request.client : net::NewHttpClient();
  return client->Get(ctx, req);
}

}  // namespace herald::feeds
