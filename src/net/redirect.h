// Redirect rules shared by the client backends.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "net/exchange.h"
#include "net/http_client.h"

namespace herald::net {

// Whether a status asks the client to repeat the request at its Location
// (301, 302, 303, 307, 308).
bool IsRedirectStatus(int status);

// The headers to send to `to` after a redirect from `from`. Credentials
// (Authorization, Cookie) stay with the host they were meant for: they are
// dropped when the redirect leads to another host name.
Headers HeadersForRedirect(const Headers& sent, const std::string& from, const std::string& to);

// Performs one exchange with a backend.
using PerformFunc = std::function<Result<Outcome>(const Exchange&)>;
// The absolute address a Location value points to, resolved against the
// address that answered with it; nullopt when it does not resolve.
using ResolveFunc =
    std::function<std::optional<std::string>(const std::string& base, const std::string& location)>;

// Runs one HttpClient::Get: adds the Range header, starts the overall time
// limit, performs the exchange and, while the answer is a redirect, asks the
// request's policy and performs the next one. The policy's refusal is the
// call's error, unchanged.
Result<Response> FollowRedirects(const Context& ctx, const Request& request,
                                 const PerformFunc& perform, const ResolveFunc& resolve);

}  // namespace herald::net
