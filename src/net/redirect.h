// Redirect rules shared by the client backends.
#pragma once

#include <string>

#include "net/http_client.h"

namespace herald::net {

// Whether a status asks the client to repeat the request at its Location
// (301, 302, 303, 307, 308).
bool IsRedirectStatus(int status);

// The headers to send to `to` after a redirect from `from`. Credentials
// (Authorization, Cookie) stay with the host they were meant for: they are
// dropped when the redirect leads to another host name.
Headers HeadersForRedirect(const Headers& sent, const std::string& from, const std::string& to);

}  // namespace herald::net
