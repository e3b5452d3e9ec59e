// The POSIX HttpClient: libcurl, one easy handle per exchange, redirects
// chained here through the request's policy.
#include <curl/curl.h>

#include <memory>

#include "net/curl_transfer_posix.h"
#include "net/http_client.h"
#include "net/redirect.h"

namespace herald::net {
namespace {

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// Resolves a Location against the address that answered with it. Schemes
// curl cannot fetch still resolve, so that the redirect policy gets to refuse
// them with its own error.
std::optional<std::string> resolveLocation(const std::string& base, const std::string& location) {
  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  if (!u) return std::nullopt;
  const unsigned flags = CURLU_NON_SUPPORT_SCHEME;
  if (curl_url_set(u.get(), CURLUPART_URL, base.c_str(), flags) != CURLUE_OK ||
      curl_url_set(u.get(), CURLUPART_URL, location.c_str(), flags) != CURLUE_OK) {
    return std::nullopt;
  }
  char* text = nullptr;
  if (curl_url_get(u.get(), CURLUPART_URL, &text, 0) != CURLUE_OK || text == nullptr) {
    return std::nullopt;
  }
  std::string resolved(text);
  curl_free(text);
  return resolved;
}

class CurlClient final : public HttpClient {
 public:
  Result<Response> Get(const Context& ctx, const Request& request) override {
    return FollowRedirects(ctx, request, curl::Perform, resolveLocation);
  }
};

}  // namespace

std::shared_ptr<HttpClient> NewHttpClient() { return std::make_shared<CurlClient>(); }

}  // namespace herald::net
