/*
 * Checks RequestGuard::Check against a table of hand-built requests, each paired with the verdict
 * it must get: kAuthenticated, kPublic or kDenied. The guard is built once with a token and port
 * 8765, and the cases vary only the method, path, query and headers. Taken together, the table
 * shows that a bearer token is what authenticates: a cookie or a token in the query of a call does
 * not. A plain page load or asset is public without it. A foreign Host or Origin, a "null" origin,
 * a same-site fetch or a call not typed as JSON is denied even with the token.
 */
#include "shell/http/request_guard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace herald::shell {
namespace {

using loopback::HttpRequest;
using Verdict = RequestGuard::Verdict;

constexpr const char* kGuardToken = "0123456789abcdef0123456789abcdef";

// Splits `target` at its first '?': "/?token=abc" gives path "/" and query "token=abc". With no
// '?', find returns npos, so substr keeps the whole target as the path and the query is left as
// default-constructed.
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
  RequestGuard guard(kGuardToken, 8765);
  // The Host names the same port the guard was built with; only the "foreign host" cases change
  // it.
  const std::pair<std::string, std::string> host{"Host", "127.0.0.1:8765"};
  const std::pair<std::string, std::string> json{"Content-Type", "application/json"};
  const std::pair<std::string, std::string> bearer{"Authorization",
                                                   std::string("Bearer ") + kGuardToken};
  const std::pair<std::string, std::string> ownOrigin{"Origin", "http://127.0.0.1:8765"};
  // Browsers send every cookie of 127.0.0.1 to every port of it.
  const std::pair<std::string, std::string> cookie{
      "Cookie", std::string("herald_session_8765=") + kGuardToken};
  // Each row carries its own name so that a failing expectation says which request got the wrong
  // verdict.
  struct Case {
    const char* name;
    HttpRequest req;
    Verdict want;
  } cases[] = {
      {"program with the token", request("POST", "/api/call", {host, json, bearer}),
       Verdict::kAuthenticated},
      {"page with the token and its own origin",
       request("POST", "/api/call",
               {host, json, bearer, ownOrigin, {"Sec-Fetch-Site", "same-origin"}}),
       Verdict::kAuthenticated},
      {"localhost origin",
       request("POST", "/api/call",
               {{"Host", "localhost:8765"}, json, bearer, {"Origin", "http://localhost:8765"}}),
       Verdict::kAuthenticated},
      {"event stream with the token", request("GET", "/api/events", {host, bearer}),
       Verdict::kAuthenticated},
      {"page load with the token", request("GET", "/?token=" + std::string(kGuardToken), {host}),
       Verdict::kPublic},
      {"reloaded page without the token", request("GET", "/", {host}), Verdict::kPublic},
      {"asset", request("GET", "/assets/index.js", {host, ownOrigin}), Verdict::kPublic},
      {"asset loaded with the token", request("GET", "/assets/index.js", {host, bearer}),
       Verdict::kAuthenticated},
      {"page embedded by another site",
       request("GET", "/", {host, {"Origin", "http://127.0.0.1:9999"}}), Verdict::kDenied},
      {"call with a cookie alone", request("POST", "/api/call", {host, json, cookie, ownOrigin}),
       Verdict::kDenied},
      {"event stream with a cookie alone", request("GET", "/api/events", {host, cookie}),
       Verdict::kDenied},
      {"event stream without anything", request("GET", "/api/events", {host}), Verdict::kDenied},
      {"cross-port origin",
       request("POST", "/api/call", {host, json, bearer, {"Origin", "http://127.0.0.1:9999"}}),
       Verdict::kDenied},
      {"null origin", request("POST", "/api/call", {host, json, bearer, {"Origin", "null"}}),
       Verdict::kDenied},
      {"cross-site fetch",
       request("GET", "/api/events", {host, bearer, {"Sec-Fetch-Site", "same-site"}}),
       Verdict::kDenied},
      {"form post as text/plain",
       request("POST", "/api/call", {host, {"Content-Type", "text/plain"}, bearer}),
       Verdict::kDenied},
      {"post without a type", request("POST", "/api/call", {host, bearer}), Verdict::kDenied},
      {"wrong token",
       request("POST", "/api/call",
               {host, json, {"Authorization", std::string("Bearer ") + std::string(32, '0')}}),
       Verdict::kDenied},
      {"token without the scheme",
       request("POST", "/api/call", {host, json, {"Authorization", kGuardToken}}),
       Verdict::kDenied},
      {"token in the address of a call",
       request("POST", "/api/call?token=" + std::string(kGuardToken), {host, json}),
       Verdict::kDenied},
      {"foreign host", request("POST", "/api/call", {{"Host", "evil.example:8765"}, json, bearer}),
       Verdict::kDenied},
      {"foreign host for a page", request("GET", "/", {{"Host", "evil.example:8765"}}),
       Verdict::kDenied},
  };
  // EXPECT_EQ rather than ASSERT_EQ, so one wrong verdict does not hide the cases after it.
  for (const auto& c : cases) EXPECT_EQ(guard.Check(c.req), c.want) << c.name;
}

}  // namespace
}  // namespace herald::shell
