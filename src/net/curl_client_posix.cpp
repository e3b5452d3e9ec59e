// The POSIX HttpClient: libcurl, one easy handle per exchange, redirects
// chained here through the request's policy.
#include <curl/curl.h>

#include <memory>

#include "base/strings.h"
#include "net/curl_transfer_posix.h"
#include "net/http_client.h"
#include "net/redirect.h"

namespace herald::net {
namespace {

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// The absolute address a Location value points to, resolved against the
// address that answered with it. Schemes curl cannot fetch still resolve, so
// that the redirect policy gets to refuse them with its own error.
Result<std::string> resolveLocation(const std::string& base, const std::string& location) {
  auto fail = [&] {
    return Error::Wrapping("Get " + Quote(base) + ": invalid redirect location " + Quote(location),
                           {ErrNetwork});
  };
  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  if (!u) return fail();
  const unsigned flags = CURLU_NON_SUPPORT_SCHEME;
  if (curl_url_set(u.get(), CURLUPART_URL, base.c_str(), flags) != CURLUE_OK ||
      curl_url_set(u.get(), CURLUPART_URL, location.c_str(), flags) != CURLUE_OK) {
    return fail();
  }
  char* text = nullptr;
  if (curl_url_get(u.get(), CURLUPART_URL, &text, 0) != CURLUE_OK || text == nullptr) return fail();
  std::string resolved(text);
  curl_free(text);
  return resolved;
}

class CurlClient final : public HttpClient {
 public:
  Result<Response> Get(const Context& ctx, const Request& request) override {
    std::optional<SteadyTime> deadline;
    if (request.timeout.count() > 0) deadline = std::chrono::steady_clock::now() + request.timeout;
    Headers headers = request.headers;
    if (request.rangeFrom) headers["Range"] = "bytes=" + std::to_string(*request.rangeFrom) + "-";
    std::string url = request.url;
    for (int made = 0;;) {
      if (auto ended = ctx.Err())
        return Error::Wrapping("Get " + Quote(url) + ": " + ended->Text(), {*ended});
      HERALD_ASSIGN_OR_RETURN(curl::Outcome out,
                              curl::Perform({.ctx = ctx,
                                             .request = request,
                                             .url = url,
                                             .headers = headers,
                                             .deadline = deadline,
                                             .stopAtRedirect = bool(request.redirectPolicy)}));
      ++made;
      if (!out.redirect) return std::move(out.response);
      HERALD_ASSIGN_OR_RETURN(std::string to,
                              resolveLocation(url, out.response.Header("Location")));
      // The policy's refusal is the call's error, unchanged.
      HERALD_TRY(request.redirectPolicy(made, url, to));
      headers = HeadersForRedirect(headers, url, to);
      url = std::move(to);
    }
  }
};

}  // namespace

std::shared_ptr<HttpClient> NewHttpClient() { return std::make_shared<CurlClient>(); }

}  // namespace herald::net
