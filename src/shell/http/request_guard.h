// Admission of browser-mode requests: the session secrets, the Host header
// (DNS rebinding), the Origin and fetch-site headers and the content type
// (forgery from other pages, including pages on other loopback ports, which
// browsers treat as the same site and send our cookie to).
#pragma once

#include <string>
#include <string_view>

#include "loopback/http_message.h"

namespace herald::shell {

class RequestGuard {
 public:
  enum class Verdict { kDenied, kAllowed, kAllowedSetCookie };

  // `token` is the bearer token programs send; `session` the different
  // secret the page's cookie carries.
  RequestGuard(std::string token, std::string session, int port);

  // A request is allowed when
  //  - its Host names 127.0.0.1 or localhost with our port;
  //  - any Origin it carries is our own origin, and any Sec-Fetch-Site on a
  //    call or event stream says "same-origin" or "none";
  //  - a POST declares Content-Type: application/json;
  //  - it carries the token as "Authorization: Bearer <token>" or the session
  //    in our cookie. A page load (GET outside /api/) may instead carry the
  //    token as ?token=, which sets the cookie.
  Verdict Check(const loopback::HttpRequest& req) const;

  // The Set-Cookie value for the session cookie.
  std::string CookieHeader() const;

 private:
  bool ownOrigin(std::string_view origin) const;
  std::string token_;
  std::string session_;
  std::string cookieName_;
  int port_;
};

}  // namespace herald::shell
