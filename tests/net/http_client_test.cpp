// The HTTP client against the scripted loopback server: responses, headers,
// redirects through the policy, body caps, ranges, sinks and proxies.
#include "net/http_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/system_info.h"
#include "support/scripted_server.h"
#include "support/temp_dir.h"

namespace herald::net {
namespace {

using herald::testing::PatternBody;
using herald::testing::ScopedEnv;
using herald::testing::ScriptedResponse;
using herald::testing::ScriptedServer;

// A sentinel that belongs only to these tests. Wrapping it into errors returned by a policy, sink
// or onResponse callback shows whether the client passes the caller's own error through.
inline const Sentinel ErrTestRefused{"test: redirect refused"};

// Each test gets its own scripted loopback server and client. Routes are registered on server_
// before a request, and server_ keeps every request it received for the test to inspect.
class HttpClientTest : public ::testing::Test {
 protected:
  // Uses a background context, so calls made through this helper have no deadline or cancellation
  // of their own.
  Result<Response> Get(Request req) { return client_->Get(Context::Background(), req); }

  ScriptedServer server_;
  std::shared_ptr<HttpClient> client_ = NewHttpClient();
};

// Checks headers in both directions: response headers are read through Response::Header, and a
// request header is read back from the server's request log.
TEST_F(HttpClientTest, ReturnsStatusHeadersAndBodyAndSendsHeaders) {
  server_.Route("/doc", {.status = 200,
                         .headers = {{"X-Served-By", "scripted"}, {"Content-Type", "text/plain"}},
                         .body = "hello"});
  auto res = Get({.url = server_.URL("/doc"), .headers = {{"X-Client", "herald"}}});
  ASSERT_TRUE(res) << res.error().Text();
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, "hello");
  EXPECT_EQ(res->Header("x-served-by"), "scripted");  // names ignore letter case
  EXPECT_EQ(res->Header("Content-Type"), "text/plain");
  // An absent header reads as an empty string, not an error.
  EXPECT_EQ(res->Header("X-Absent"), "");
  // No redirect was followed, so finalUrl is the requested URL itself.
  EXPECT_EQ(res->finalUrl, server_.URL("/doc"));
  auto seen = server_.Requests("/doc");
  // Exactly one request for the path: the client neither retried nor sent a second request.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].Header("X-Client"), "herald");

  // Any status is a response, not an error.
  auto missing = Get({.url = server_.URL("/nothing-here")});
  ASSERT_TRUE(missing) << missing.error().Text();
  // The path has no route, so the scripted server answers 404 and Get still succeeds.
  EXPECT_EQ(missing->status, 404);
}

// The client adds no conditional header by itself. A 304 comes only when the caller sends
// If-None-Match, and it is returned as an ordinary response with an empty body.
TEST_F(HttpClientTest, EntityTagRevalidationAnswersNotModified) {
  server_.Route("/feed", {.body = "v1", .etag = "\"abc\""});
  auto first = Get({.url = server_.URL("/feed")});
  ASSERT_TRUE(first) << first.error().Text();
  EXPECT_EQ(first->Header("ETag"), "\"abc\"");
  EXPECT_FALSE(server_.Requests("/feed")[0].HasHeader("If-None-Match"));

  auto again = Get({.url = server_.URL("/feed"), .headers = {{"If-None-Match", "\"abc\""}}});
  ASSERT_TRUE(again) << again.error().Text();
  EXPECT_EQ(again->status, 304);
  EXPECT_EQ(again->body, "");
}

TEST_F(HttpClientTest, RedirectPolicySeesEveryHopAndTheClientFollowsIt) {
  // An absolute, a root-relative and a path-relative Location.
  server_.Route("/a", {.status = 301, .location = server_.URL("/b")});
  // The root-relative Location replaces the path of /b on the same server.
  server_.Route("/b", {.status = 302, .location = "/dir/c"});
  // The path-relative "d" replaces the last segment of /dir/c, so it resolves to /dir/d.
  server_.Route("/dir/c", {.status = 307, .location = "d"});
  server_.Route("/dir/d", {.body = "landed"});
  std::vector<std::tuple<int, std::string, std::string>> hops;
  auto res = Get({.url = server_.URL("/a"),
                  .redirectPolicy = [&](int made, const std::string& from, const std::string& to) {
                    hops.emplace_back(made, from, to);
                    return Ok();
                  }});
  ASSERT_TRUE(res) << res.error().Text();
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, "landed");
  EXPECT_EQ(res->finalUrl, server_.URL("/dir/d"));
  using Hop = std::tuple<int, std::string, std::string>;
  // Counts run 1, 2, 3. Every target is the absolute, resolved URL, including the path-relative
  // "d".
  EXPECT_EQ(hops, (std::vector<Hop>{{1, server_.URL("/a"), server_.URL("/b")},
                                    {2, server_.URL("/b"), server_.URL("/dir/c")},
                                    {3, server_.URL("/dir/c"), server_.URL("/dir/d")}}));
}

TEST_F(HttpClientTest, PolicyAllowsTwoRedirectsThenRefusesTheThirdWithItsOwnError) {
  server_.Route("/r1", {.status = 302, .location = "/r2"});
  server_.Route("/r2", {.status = 302, .location = "/r3"});
  server_.Route("/r3", {.status = 302, .location = "/end"});
  server_.Route("/end", {.body = "too far"});
  const Error refusal = Error::Wrap("test: third redirect", ErrTestRefused);
  auto policy = [&](int made, const std::string&, const std::string&) -> Status {
    // made reaches 3 on the /r3 to /end hop, so the first two hops pass and the third is refused.
    if (made >= 3) return refusal;
    return Ok();
  };
  auto res = Get({.url = server_.URL("/r1"), .redirectPolicy = policy});
  ASSERT_FALSE(res);
  EXPECT_TRUE(Is(res.error(), ErrTestRefused));
  // The whole text matches, so the policy's error is returned without a prefix added by the
  // client.
  EXPECT_EQ(res.error().Text(), refusal.Text());
  // /r3 was requested once and its 302 was read, but the refused target /end was never contacted.
  EXPECT_EQ(server_.RequestCount("/r3"), 1u);
  EXPECT_EQ(server_.RequestCount("/end"), 0u);

  // Two hops stay within the same policy.
  auto twoHops = Get({.url = server_.URL("/r2"), .redirectPolicy = policy});
  ASSERT_TRUE(twoHops) << twoHops.error().Text();
  EXPECT_EQ(twoHops->body, "too far");
}

// Without a redirectPolicy nothing is followed: the 302 comes back with its own Location and body
// after a single request.
TEST_F(HttpClientTest, WithoutPolicyTheRedirectResponseIsReturned) {
  server_.Route("/moved", {.status = 302, .body = "see elsewhere", .location = "/target"});
  auto res = Get({.url = server_.URL("/moved")});
  ASSERT_TRUE(res) << res.error().Text();
  EXPECT_EQ(res->status, 302);
  EXPECT_EQ(res->Header("Location"), "/target");
  EXPECT_EQ(res->body, "see elsewhere");
  EXPECT_EQ(server_.Requests().size(), 1u);
}

TEST_F(HttpClientTest, RedirectBodiesNeverReachTheSink) {
  // The 302 carries a body of its own, which must not end up mixed into the sink's bytes.
  server_.Route("/from", {.status = 302, .body = "redirect page", .location = "/to"});
  server_.Route("/to", {.body = "payload"});
  std::string sunk;
  auto res =
      Get({.url = server_.URL("/from"),
           .redirectPolicy = [](int, const std::string&, const std::string&) { return Ok(); },
           .sink = [&](std::string_view chunk) -> Status {
             sunk += chunk;
             return Ok();
           }});
  ASSERT_TRUE(res) << res.error().Text();
  EXPECT_EQ(sunk, "payload");
  // When a sink is given, the body goes only to the sink and Response::body stays empty.
  EXPECT_EQ(res->body, "");
}

TEST_F(HttpClientTest, CredentialsStayWithTheirHostAcrossRedirects) {
  const std::string port = std::to_string(server_.Port());
  server_.Route("/same", {.status = 302, .location = "/same-next"});
  server_.Route("/same-next", {.body = "ok"});
  // Same port under the name localhost. The client treats it as a different host by name, even
  // though it reaches the same server.
  server_.Route("/other", {.status = 302, .location = "http://localhost:" + port + "/other-next"});
  server_.Route("/other-next", {.body = "ok"});
  auto allow = [](int, const std::string&, const std::string&) { return Ok(); };
  const Headers sent = {{"Authorization", "Bearer secret"}, {"Cookie", "a=b"}, {"X-Keep", "1"}};

  ASSERT_TRUE(Get({.url = server_.URL("/same"), .headers = sent, .redirectPolicy = allow}));
  auto same = server_.Requests("/same-next");
  ASSERT_EQ(same.size(), 1u);
  // On a same-host redirect the Authorization header is sent again.
  EXPECT_EQ(same[0].Header("Authorization"), "Bearer secret");

  auto res = Get({.url = server_.URL("/other"), .headers = sent, .redirectPolicy = allow});
  ASSERT_TRUE(res) << res.error().Text();
  auto other = server_.Requests("/other-next");
  ASSERT_EQ(other.size(), 1u);
  // Across hosts, Authorization and Cookie are dropped while other caller headers such as X-Keep
  // are kept.
  EXPECT_FALSE(other[0].HasHeader("Authorization"));
  EXPECT_FALSE(other[0].HasHeader("Cookie"));
  EXPECT_EQ(other[0].Header("X-Keep"), "1");
}

TEST_F(HttpClientTest, BodyCapAcceptsExactlyTheCapAndRefusesOneByteMore) {
  // 65539 bytes, which is sixteen 4096-byte chunks plus 3. The cap therefore falls inside a chunk,
  // not on a chunk boundary.
  constexpr std::int64_t kCap = 64 * 1024 + 3;
  struct Case {
    const char* name;
    std::size_t size;
    bool chunked;  // no Content-Length: the cap is enforced while reading
    bool ok;
  };
  const Case cases[] = {
      {"exactly the cap", kCap, false, true},
      {"one byte over", kCap + 1, false, false},
      {"exactly the cap, chunked", kCap, true, true},
      {"one byte over, chunked", kCap + 1, true, false},
      {"far over, chunked", 4 * kCap, true, false},
      {"empty", 0, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string body = PatternBody(c.size);
    server_.Route("/capped", {.body = body, .chunkSize = 4096, .chunked = c.chunked});
    // Holds the last received count reported by progress.
    std::int64_t delivered = 0;
    auto res =
        Get({.url = server_.URL("/capped"),
             .maxBodyBytes = kCap,
             .progress = [&](std::int64_t received, std::int64_t) { delivered = received; }});
    // Progress never reports more than the cap, even for bodies far over it.
    EXPECT_LE(delivered, kCap);
    if (c.ok) {
      ASSERT_TRUE(res) << res.error().Text();
      EXPECT_EQ(res->body, body);
    } else {
      ASSERT_FALSE(res);
      // An oversized body gives ErrBodyTooLarge, never ErrNetwork, whether the length was
      // announced or found while reading chunks.
      EXPECT_TRUE(Is(res.error(), ErrBodyTooLarge)) << res.error().Text();
      EXPECT_FALSE(Is(res.error(), ErrNetwork));
    }
  }
}

TEST_F(HttpClientTest, RangeRequestAsksForTheRest) {
  const std::string body = PatternBody(1000);
  server_.Route("/payload", {.body = body});
  // rangeFrom 400 asks for everything from byte 400 on.
  auto res = Get({.url = server_.URL("/payload"), .rangeFrom = 400});
  ASSERT_TRUE(res) << res.error().Text();
  EXPECT_EQ(server_.Requests("/payload")[0].Header("Range"), "bytes=400-");
  EXPECT_EQ(res->status, 206);
  // The last index is 999 of 1000 bytes, so the 206 body is the final 600 bytes.
  EXPECT_EQ(res->Header("Content-Range"), "bytes 400-999/1000");
  EXPECT_EQ(res->body, body.substr(400));
}

TEST_F(HttpClientTest, SinkReceivesTheBodyWithProgress) {
  const std::string body = PatternBody(100 * 1024);
  // 102400 bytes in 16384-byte pieces: six full pieces and one of 4096.
  server_.Route("/big", {.body = body, .chunkSize = 16 * 1024});
  std::string sunk;
  std::vector<std::pair<std::int64_t, std::int64_t>> progress;
  auto res = Get({.url = server_.URL("/big"),
                  .sink = [&](std::string_view chunk) -> Status {
                    sunk += chunk;
                    return Ok();
                  },
                  .progress = [&](std::int64_t got,
                                  std::int64_t total) { progress.emplace_back(got, total); }});
  ASSERT_TRUE(res) << res.error().Text();
  EXPECT_EQ(res->body, "");
  EXPECT_EQ(sunk, body);
  ASSERT_FALSE(progress.empty());
  // The last report is (102400, 102400): all bytes received out of the announced total.
  EXPECT_EQ(progress.back(), (std::pair<std::int64_t, std::int64_t>{100 * 1024, 100 * 1024}));
  // Pairs compare by received count first, so this checks the count never goes down.
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));

  // A sink's error ends the request and is returned unchanged.
  const Error diskFull = Error::Wrap("write part file", ErrTestRefused);
  auto failed = Get(
      {.url = server_.URL("/big"), .sink = [&](std::string_view) -> Status { return diskFull; }});
  ASSERT_FALSE(failed);
  // The sink's error comes back with its text unchanged.
  EXPECT_EQ(failed.error().Text(), diskFull.Text());
  EXPECT_TRUE(Is(failed.error(), ErrTestRefused));
}

// onResponse runs once, for the final response after redirects, and before any body chunk reaches
// the sink.
TEST_F(HttpClientTest, OnResponseSeesTheFinalHeadBeforeAnyBody) {
  server_.Route("/from", {.status = 302, .location = "/to"});
  server_.Route("/to",
                {.status = 206, .headers = {{"Content-Range", "bytes 0-6/7"}}, .body = "payload"});
  auto follow = [](int, const std::string&, const std::string&) { return Ok(); };
  std::vector<std::string> events;
  auto res =
      Get({.url = server_.URL("/from"),
           .redirectPolicy = follow,
           .sink = [&](std::string_view chunk) -> Status {
             events.emplace_back(chunk);
             return Ok();
           },
           .onResponse = [&](const Response& head) -> Status {
             // Header lookup here uses lower case, which matches the server's Content-Range.
             events.push_back(std::to_string(head.status) + " " + head.Header("content-range"));
             return Ok();
           }});
  ASSERT_TRUE(res) << res.error().Text();
  // The 302 produced no event; the 206 head comes first, then its 7-byte body as one chunk.
  EXPECT_EQ(events, (std::vector<std::string>{"206 bytes 0-6/7", "payload"}));

  // Its error ends the call unchanged, and no body reaches the sink.
  bool sunk = false;
  auto refused = Get({.url = server_.URL("/to"),
                      .sink = [&](std::string_view) -> Status {
                        sunk = true;
                        return Ok();
                      },
                      .onResponse = [](const Response&) -> Status { return ErrTestRefused; }});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(), ErrTestRefused.text);
  // The sink was never called once onResponse refused.
  EXPECT_FALSE(sunk);
}

TEST_F(HttpClientTest, ABodyCutShortOfItsLengthIsANetworkError) {
  // The server announces the whole length and drops the connection midway.
  // (A chunked body cut short is not checked: wine's WinHTTP ends it quietly.)
  const std::string body = PatternBody(64 * 1024);
  // Content-Length announces 65536 bytes, but the connection closes after two 4096-byte chunks.
  server_.Route("/cut", {.body = body, .chunkSize = 4096, .dropAfter = 8192});
  std::string sunk;
  auto res = Get({.url = server_.URL("/cut"), .sink = [&](std::string_view chunk) -> Status {
                    sunk += chunk;
                    return Ok();
                  }});
  ASSERT_FALSE(res);
  EXPECT_TRUE(Is(res.error(), ErrNetwork)) << res.error().Text();
  // The sink already had exactly the 8192 bytes that arrived before the failure.
  EXPECT_EQ(sunk, body.substr(0, 8192));
}

TEST_F(HttpClientTest, ConcurrentCallsEachGetTheirOwnAnswer) {
  // 8 threads times 5 calls gives 40 requests. The 10 ms header delay keeps calls from different
  // threads in flight at the same time.
  constexpr int kThreads = 8;
  constexpr int kCallsEach = 5;
  for (int t = 0; t < kThreads; ++t) {
    server_.Route("/t" + std::to_string(t),
                  {.body = PatternBody(1000 + t), .headerDelay = std::chrono::milliseconds(10)});
  }
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kCallsEach; ++i) {
        auto res = Get({.url = server_.URL("/t" + std::to_string(t))});
        if (res && res->body == PatternBody(1000 + t)) ++good;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(good.load(), kThreads * kCallsEach);
#ifndef _WIN32
  // Connections are kept open between calls and used again: a patch of many
  // small files pays for a connection once per transfer, not once per file.
  // (On Windows, reuse is WinHTTP's own pooling; wine's opens one connection
  // per request, so there is nothing of the launcher's to check there.)
  std::set<int> connections;
  // Each TCP connection has its own client port. At most 8 distinct ports across 40 requests means
  // connections were used again.
  for (const auto& r : server_.Requests()) connections.insert(r.clientPort);
  EXPECT_LE(connections.size(), static_cast<std::size_t>(kThreads));
#endif
}

TEST_F(HttpClientTest, ProxiesComeFromTheEnvironmentButNeverForLoopback) {
  // Only non-Windows clients read http_proxy, so the test does not run on Windows.
  if (std::string_view(platform::OSName()) == "windows") {
    GTEST_SKIP() << "the Windows client takes its proxy from the system settings, not from "
                    "http_proxy; changing those would change the user's own settings";
  }
  ScriptedServer proxy;
  const std::string proxyURL = proxy.BaseURL();
  ScopedEnv httpProxy("http_proxy", proxyURL.c_str());
  // Both spellings of no_proxy are passed nullptr, so a value from the surrounding environment
  // cannot be what keeps loopback traffic off the proxy.
  ScopedEnv noProxy("no_proxy", nullptr);
  ScopedEnv noProxyUpper("NO_PROXY", nullptr);
  server_.Route("/direct", {.body = "direct"});

  auto direct = Get({.url = server_.URL("/direct")});
  ASSERT_TRUE(direct) << direct.error().Text();
  EXPECT_EQ(direct->body, "direct");
  // The loopback request went direct: the proxy saw nothing.
  EXPECT_EQ(proxy.Requests().size(), 0u);

  // Another host goes through the proxy (which answers 404 itself); the name
  // is never resolved here, the proxy would do that.
  auto proxied = Get({.url = "http://updates.carvossa.example/latest.json"});
  ASSERT_TRUE(proxied) << proxied.error().Text();
  // The proxy has no routes, so its own 404 is what comes back.
  EXPECT_EQ(proxied->status, 404);
  auto seen = proxy.Requests();
  ASSERT_EQ(seen.size(), 1u);
  // The Host header names the target, showing the proxy received the request meant for that host.
  EXPECT_EQ(seen[0].Header("Host"), "updates.carvossa.example");
}

}  // namespace
}  // namespace herald::net
