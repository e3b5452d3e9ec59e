// The Windows HttpClient: WinHTTP, one request handle per exchange on a
// shared session, redirects chained here through the request's policy.
#include <windows.h>

#include <winhttp.h>

#include <memory>

#include "base/strings.h"
#include "net/http_client.h"
#include "net/redirect.h"
#include "net/url_reference_win.h"
#include "net/winhttp_exchange_win.h"

namespace herald::net {
namespace {

class WinHttpClient final : public HttpClient {
 public:
  // The sessions take no proxy of their own: each request gets the system's
  // proxy for its address (and none for loopback).
  WinHttpClient()
      : requests_(::WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC)),
        proxies_(::WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                               WINHTTP_NO_PROXY_BYPASS, 0)) {}

  ~WinHttpClient() override {
    for (HINTERNET session : {requests_, proxies_}) {
      if (session != nullptr) ::WinHttpCloseHandle(session);
    }
  }

  WinHttpClient(const WinHttpClient&) = delete;
  WinHttpClient& operator=(const WinHttpClient&) = delete;

  Result<Response> Get(const Context& ctx, const Request& request) override {
    std::optional<SteadyTime> deadline;
    if (request.timeout.count() > 0) deadline = std::chrono::steady_clock::now() + request.timeout;
    Headers headers = request.headers;
    if (request.rangeFrom) headers["Range"] = "bytes=" + std::to_string(*request.rangeFrom) + "-";
    std::string url = request.url;
    if (requests_ == nullptr || proxies_ == nullptr) {
      return Error::Wrapping("Get " + Quote(url) + ": cannot start WinHTTP", {ErrNetwork});
    }
    for (int made = 0;;) {
      if (auto ended = ctx.Err())
        return Error::Wrapping("Get " + Quote(url) + ": " + ended->Text(), {*ended});
      HERALD_ASSIGN_OR_RETURN(winhttp::Outcome out,
                              winhttp::Perform({requests_, proxies_},
                                               {.ctx = ctx,
                                                .request = request,
                                                .url = url,
                                                .headers = headers,
                                                .deadline = deadline,
                                                .stopAtRedirect = bool(request.redirectPolicy)}));
      ++made;
      if (!out.redirect) return std::move(out.response);
      const std::string location = out.response.Header("Location");
      auto to = ResolveReference(url, location);
      if (!to) {
        return Error::Wrapping(
            "Get " + Quote(url) + ": invalid redirect location " + Quote(location), {ErrNetwork});
      }
      // The policy's refusal is the call's error, unchanged.
      HERALD_TRY(request.redirectPolicy(made, url, *to));
      headers = HeadersForRedirect(headers, url, *to);
      url = std::move(*to);
    }
  }

 private:
  HINTERNET requests_;
  HINTERNET proxies_;
};

}  // namespace

std::shared_ptr<HttpClient> NewHttpClient() { return std::make_shared<WinHttpClient>(); }

}  // namespace herald::net
