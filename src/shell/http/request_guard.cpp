#include "shell/http/request_guard.h"

#include <fmt/format.h>

#include "base/strings.h"

namespace herald::shell {
namespace {

constexpr std::string_view kCookieName = "herald_token";

std::string_view cookieValue(std::string_view cookies, std::string_view name) {
  while (!cookies.empty()) {
    auto semi = cookies.find(';');
    std::string_view pair = TrimSpace(cookies.substr(0, semi));
    auto eq = pair.find('=');
    if (eq != std::string_view::npos && TrimSpace(pair.substr(0, eq)) == name) {
      return TrimSpace(pair.substr(eq + 1));
    }
    if (semi == std::string_view::npos) break;
    cookies.remove_prefix(semi + 1);
  }
  return {};
}

}  // namespace

RequestGuard::RequestGuard(std::string token, int port) : token_(std::move(token)), port_(port) {}

bool RequestGuard::matches(std::string_view candidate) const {
  // Constant-time comparison: the token is a secret.
  if (candidate.size() != token_.size() || token_.empty()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < token_.size(); ++i) {
    diff |= static_cast<unsigned char>(candidate[i] ^ token_[i]);
  }
  return diff == 0;
}

RequestGuard::Verdict RequestGuard::Check(std::string_view method, std::string_view path,
                                          std::string_view host, std::string_view authorization,
                                          std::string_view cookies,
                                          std::string_view queryToken) const {
  const std::string port = fmt::format(":{}", port_);
  const bool hostOK = host == "127.0.0.1" + port || EqualFoldASCII(host, "localhost" + port);
  if (!hostOK) return Verdict::kDenied;
  constexpr std::string_view kBearer = "Bearer ";
  if (authorization.starts_with(kBearer) && matches(authorization.substr(kBearer.size()))) {
    return Verdict::kAllowed;
  }
  if (matches(cookieValue(cookies, kCookieName))) return Verdict::kAllowed;
  const bool pageLoad = method == "GET" && !path.starts_with("/api/");
  if (pageLoad && matches(queryToken)) return Verdict::kAllowedSetCookie;
  return Verdict::kDenied;
}

std::string RequestGuard::CookieHeader() const {
  return fmt::format("{}={}; Path=/; HttpOnly; SameSite=Strict", kCookieName, token_);
}

}  // namespace herald::shell
