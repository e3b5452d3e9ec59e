/*
 * Decides for each request whether it is admitted and whether it carried the bearer token; Host,
 * Origin, fetch-site and content-type checks all deny before the token is compared.
 */
#include "shell/http/request_guard.h"

#include <fmt/format.h>

#include "base/strings.h"

namespace herald::shell {
namespace {

// Constant-time comparison: the candidates are secrets.
bool sameSecret(std::string_view candidate, std::string_view secret) {
  // An empty token never matches, so a guard built with one authenticates nothing.
  if (candidate.size() != secret.size() || secret.empty()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < secret.size(); ++i) {
    // OR-ing every byte difference visits all bytes whatever the first mismatch.
    diff |= static_cast<unsigned char>(candidate[i] ^ secret[i]);
  }
  return diff == 0;
}

bool isJSONContentType(std::string_view value) {
  // Parameters after ';' are ignored: "Application/JSON; charset=utf-8" counts as JSON.
  const std::string_view media = TrimSpace(value.substr(0, value.find(';')));
  return EqualFoldASCII(media, "application/json");
}

}  // namespace

RequestGuard::RequestGuard(std::string token, int port) : token_(std::move(token)), port_(port) {}

bool RequestGuard::ownOrigin(std::string_view origin) const {
  return EqualFoldASCII(origin, fmt::format("http://127.0.0.1:{}", port_)) ||
         EqualFoldASCII(origin, fmt::format("http://localhost:{}", port_));
}

RequestGuard::Verdict RequestGuard::Check(const loopback::HttpRequest& req) const {
  const std::string port = fmt::format(":{}", port_);
  const std::string_view host = req.Header("Host");
  if (host != "127.0.0.1" + port && !EqualFoldASCII(host, "localhost" + port)) {
    return Verdict::kDenied;
  }
  const bool api = req.path.starts_with("/api/");
  for (const auto& [name, value] : req.headers) {
    // Every Origin header is checked, so one foreign duplicate still denies.
    if (EqualFoldASCII(name, "Origin") && !ownOrigin(value)) return Verdict::kDenied;
    if (api && EqualFoldASCII(name, "Sec-Fetch-Site") && value != "same-origin" &&
        value != "none") {
      return Verdict::kDenied;
    }
  }
  if (req.method == "POST" && !isJSONContentType(req.Header("Content-Type"))) {
    return Verdict::kDenied;
  }
  constexpr std::string_view kBearer = "Bearer ";
  const std::string_view authorization = req.Header("Authorization");
  if (authorization.starts_with(kBearer) &&
      sameSecret(authorization.substr(kBearer.size()), token_)) {
    return Verdict::kAuthenticated;
  }
  // Outside /api/, a missing or wrong token still leaves the request public.
  return api ? Verdict::kDenied : Verdict::kPublic;
}

}  // namespace herald::shell
