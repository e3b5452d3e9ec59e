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
    if (requests_ == nullptr || proxies_ == nullptr) {
      return Error::Wrapping("Get " + Quote(request.url) + ": cannot start WinHTTP", {ErrNetwork});
    }
    const winhttp::Sessions sessions{requests_, proxies_};
    return FollowRedirects(
        ctx, request, [&](const Exchange& ex) { return winhttp::Perform(sessions, ex); },
        [](const std::string& base, const std::string& location) {
          return ResolveReference(base, location);
        });
  }

 private:
  HINTERNET requests_;
  HINTERNET proxies_;
};

}  // namespace

std::shared_ptr<HttpClient> NewHttpClient() { return std::make_shared<WinHttpClient>(); }

}  // namespace herald::net
