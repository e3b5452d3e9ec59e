/*
 * Follows a GET through redirects. FollowRedirects performs one exchange per round with the
 * caller's perform function, resolves the Location header with the caller's resolver, and asks the
 * request's redirect policy before going on. HeadersForRedirect carries the previous hop's headers
 * forward, dropping credentials when the host name changes. The Range header and the overall
 * deadline are set once, before the loop, and every hop shares them.
 */
#include "net/redirect.h"

#include "base/strings.h"
#include "base/url.h"

namespace herald::net {

bool IsRedirectStatus(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

namespace {

bool sameHostname(const std::string& a, const std::string& b) {
  auto ua = ParseURL(a);
  auto ub = ParseURL(b);
  // An address that fails to parse counts as another host, so credentials are dropped. Host names
  // are compared ignoring ASCII case.
  return ua && ub && EqualFoldASCII(ua->Hostname(), ub->Hostname());
}

}  // namespace

Headers HeadersForRedirect(const Headers& sent, const std::string& from, const std::string& to) {
  Headers next = sent;
  if (!sameHostname(from, to)) {
    for (const char* name : {"Authorization", "Cookie", "Cookie2"}) {
      next.erase(name);
    }
  }
  return next;
}

Result<Response> FollowRedirects(const Context& ctx, const Request& request,
                                 const PerformFunc& perform, const ResolveFunc& resolve) {
  std::optional<SteadyTime> deadline;
  // The deadline is computed once, so all hops share one limit; a zero or negative timeout means
  // no limit.
  if (request.timeout.count() > 0) deadline = std::chrono::steady_clock::now() + request.timeout;
  Headers headers = request.headers;
  if (request.rangeFrom) headers["Range"] = "bytes=" + std::to_string(*request.rangeFrom) + "-";
  std::string url = request.url;
  for (int made = 0;;) {
    // Cancellation is checked before each hop, including the first.
    if (auto ended = ctx.Err()) {
      return Error::Wrapping("Get " + Quote(url) + ": " + ended->Text(), {*ended});
    }
    HERALD_ASSIGN_OR_RETURN(Outcome out, perform({.ctx = ctx,
                                                  .request = request,
                                                  .url = url,
                                                  .headers = headers,
                                                  .deadline = deadline,
                                                  .stopAtRedirect = bool(request.redirectPolicy)}));
    ++made;
    if (!out.redirect) return std::move(out.response);
    const std::string location = out.response.Header("Location");
    auto to = resolve(url, location);
    if (!to) {
      return Error::Wrapping("Get " + Quote(url) + ": invalid redirect location " + Quote(location),
                             {ErrNetwork});
    }
    // The policy sees `made` as the number of exchanges already performed, for example 1 after the
    // first redirect.
    HERALD_TRY(request.redirectPolicy(made, url, *to));
    // Headers are filtered against the previous hop, so credentials dropped once stay dropped,
    // even if a later hop returns to the first host.
    headers = HeadersForRedirect(headers, url, *to);
    url = std::move(*to);
  }
}

}  // namespace herald::net
