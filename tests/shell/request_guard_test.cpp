#include "shell/http/request_guard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace herald::shell {
namespace {

using loopback::HttpRequest;
using Verdict = RequestGuard::Verdict;

constexpr const char* kGuardToken = "0123456789abcdef0123456789abcdef";
constexpr const char* kSession = "fedcba9876543210fedcba9876543210";

HttpRequest request(std::string method, std::string target,
                    std::vector<std::pair<std::string, std::string>> headers) {
  auto q = target.find('?');
  HttpRequest req;
  req.method = std::move(method);
  req.path = target.substr(0, q);
  if (q != std::string::npos) req.query = target.substr(q + 1);
  req.headers = std::move(headers);
  return req;
}

TEST(RequestGuard, AdmitsOnlyOwnAuthenticatedRequests) {
  RequestGuard guard(kGuardToken, kSession, 8765);
  const std::pair<std::string, std::string> host{"Host", "127.0.0.1:8765"};
  const std::pair<std::string, std::string> json{"Content-Type", "application/json"};
  const std::pair<std::string, std::string> bearer{"Authorization",
                                                   std::string("Bearer ") + kGuardToken};
  const std::pair<std::string, std::string> cookie{"Cookie",
                                                   std::string("herald_session_8765=") + kSession};
  struct Case {
    const char* name;
    HttpRequest req;
    Verdict want;
  } cases[] = {
      {"program with the token", request("POST", "/api/call", {host, json, bearer}),
       Verdict::kAllowed},
      {"page with its cookie and own origin",
       request("POST", "/api/call",
               {host,
                json,
                cookie,
                {"Origin", "http://127.0.0.1:8765"},
                {"Sec-Fetch-Site", "same-origin"}}),
       Verdict::kAllowed},
      {"localhost origin",
       request("POST", "/api/call",
               {{"Host", "localhost:8765"}, json, cookie, {"Origin", "http://localhost:8765"}}),
       Verdict::kAllowed},
      {"page load with the token", request("GET", "/?token=" + std::string(kGuardToken), {host}),
       Verdict::kAllowedSetCookie},
      // A page on another loopback port gets our cookie from the browser.
      {"cross-port origin",
       request("POST", "/api/call", {host, json, cookie, {"Origin", "http://127.0.0.1:9999"}}),
       Verdict::kDenied},
      {"null origin", request("POST", "/api/call", {host, json, cookie, {"Origin", "null"}}),
       Verdict::kDenied},
      {"cross-site fetch",
       request("GET", "/api/events", {host, cookie, {"Sec-Fetch-Site", "same-site"}}),
       Verdict::kDenied},
      {"form post as text/plain",
       request("POST", "/api/call", {host, {"Content-Type", "text/plain"}, cookie}),
       Verdict::kDenied},
      {"post without a type", request("POST", "/api/call", {host, bearer}), Verdict::kDenied},
      {"cookie carrying the bearer token",
       request("POST", "/api/call",
               {host, json, {"Cookie", std::string("herald_session_8765=") + kGuardToken}}),
       Verdict::kDenied},
      {"our session under another port's name",
       request("POST", "/api/call",
               {host, json, {"Cookie", std::string("herald_session_9999=") + kSession}}),
       Verdict::kDenied},
      {"a foreign cookie of the same name beside ours",
       request("POST", "/api/call",
               {host,
                json,
                {"Cookie", std::string("herald_session_8765=x; herald_session_8765=") + kSession}}),
       Verdict::kAllowed},
      {"token in the address of a call",
       request("POST", "/api/call?token=" + std::string(kGuardToken), {host, json}),
       Verdict::kDenied},
      {"foreign host", request("POST", "/api/call", {{"Host", "evil.example:8765"}, json, bearer}),
       Verdict::kDenied},
  };
  for (const auto& c : cases) EXPECT_EQ(guard.Check(c.req), c.want) << c.name;
  EXPECT_EQ(guard.CookieHeader(),
            std::string("herald_session_8765=") + kSession + "; Path=/; HttpOnly; SameSite=Strict");
}

}  // namespace
}  // namespace herald::shell
