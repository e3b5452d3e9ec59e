// The transport both feeds share: the address rules, the limits and the
// decoding of the JSON body.
#include "base/json_parse.h"
#include "base/strings.h"
#include "base/url.h"
#include "feeds/feed_get.h"
#include "telemetry/telemetry_internal.h"
#include "textsafe/textsafe.h"

namespace herald::telemetry::detail {

// Only a blank address gives ErrNotConfigured; a bad address, a failed request, a status other
// than 200 and an unparsable body all collapse into ErrUnavailable.
Result<nlohmann::ordered_json> Fetch(const Client& client, const Context& ctx,
                                     std::string_view address) {
  const std::string_view trimmed = TrimSpace(address);
  if (trimmed.empty()) return ErrNotConfigured;
  auto url = ParseURL(trimmed);
  // The URL must parse and pass textsafe's HTTP rules before any request is made.
  if (!url || !textsafe::AllowedHTTPURL(&*url)) return ErrUnavailable;
  feeds::FeedRequest request;
  request.url = std::string(trimmed);
  request.maxBodyBytes = kMaxBodyBytes;
  request.redirects = feeds::FeedRedirects(feeds::ErrDowngrade);
  request.client = client.HTTPClient;
  auto response = feeds::Get(ctx, request);
  // Any status other than 200, including other 2xx codes, counts as unavailable.
  if (!response || response->status != 200) return ErrUnavailable;
  auto doc = ParseJSON(response->body);
  // The top level must be an object, so a body that is a JSON array fails here.
  if (!doc || !doc->is_object()) return ErrUnavailable;
  return std::move(*doc);
}

}  // namespace herald::telemetry::detail
