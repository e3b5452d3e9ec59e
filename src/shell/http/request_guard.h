// Admission of browser-mode requests: the session token and the Host header.
#pragma once

#include <string>
#include <string_view>

namespace herald::shell {

class RequestGuard {
 public:
  enum class Verdict { kDenied, kAllowed, kAllowedSetCookie };

  RequestGuard(std::string token, int port);

  // A request is allowed when its Host names 127.0.0.1 or localhost with our
  // port, and it carries the token as "Authorization: Bearer <token>" or in the
  // herald_token cookie. A page load (GET outside /api/) may instead carry it
  // as ?token=, which also sets the cookie.
  Verdict Check(std::string_view method, std::string_view path, std::string_view host,
                std::string_view authorization, std::string_view cookies,
                std::string_view queryToken) const;

  std::string CookieHeader() const;

 private:
  bool matches(std::string_view candidate) const;
  std::string token_;
  int port_;
};

}  // namespace herald::shell
