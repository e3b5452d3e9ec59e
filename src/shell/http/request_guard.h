// Admission of browser-mode requests: the bearer token, the Host header
// (DNS rebinding), the Origin and fetch-site headers and the content type
// (forgery from other pages, including pages on other loopback ports).
//
// No cookie authorises anything: browsers send a host's cookies to every
// port of it, so any other server on this machine would receive one.
#pragma once

#include <string>
#include <string_view>

#include "loopback/http_message.h"

namespace herald::shell {

class RequestGuard {
 public:
  // kPublic: allowed without the token (the interface's own files);
  // kAuthenticated: carried the token.
  enum class Verdict { kDenied, kPublic, kAuthenticated };

  RequestGuard(std::string token, int port);

  // A request is allowed when
  //  - its Host names 127.0.0.1 or localhost with our port;
  //  - any Origin it carries is our own origin, and any Sec-Fetch-Site on a
  //    call or event stream says "same-origin" or "none";
  //  - a POST declares Content-Type: application/json;
  //  - a call or event stream (/api/...) carries "Authorization: Bearer
  //    <token>" (any request that does is kAuthenticated). The interface's own files hold no secret
  //    and are served without it, so a reloaded page (whose token lives in its tab's session
  //    storage, not in its address) loads again.
  Verdict Check(const loopback::HttpRequest& req) const;

 private:
  bool ownOrigin(std::string_view origin) const;
  std::string token_;
  int port_;
};

}  // namespace herald::shell
