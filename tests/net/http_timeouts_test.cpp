// Time limits, refused connections and cancellation. Limits are short and
// the bounds on elapsed time generous, so a busy machine does not fail them.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "net/http_client.h"
#include "support/scripted_server.h"

namespace herald::net {
namespace {

using herald::testing::ScriptedServer;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// Longer than any test waits: a server that is this slow never answers in time.
constexpr milliseconds kForever{30'000};
// The most a limit may be overshot on a busy machine.
constexpr milliseconds kSlack{2'000};

// A fresh scripted server and client for each test. The server's delays and pauses decide which
// limit fires.
class HttpTimeoutsTest : public ::testing::Test {
 protected:
  ScriptedServer server_;
  std::shared_ptr<HttpClient> client_ = NewHttpClient();
};

// Each case sets one limit, and each must end the request with ErrTimeout within the limit plus
// kSlack.
TEST_F(HttpTimeoutsTest, EachLimitEndsASlowServerWithATimeout) {
  // Headers held back for kForever, so only the client's limit can end the wait.
  server_.Route("/no-headers", {.body = "late", .headerDelay = kForever});
  // Ten 100-byte chunks with kForever between them: the first chunk arrives and the body then
  // stalls.
  server_.Route("/stalled-body",
                {.body = std::string(1000, 'x'), .chunkSize = 100, .chunkPause = kForever});
  struct Case {
    const char* name;
    std::string path;
    Request request;
  };
  const milliseconds limit{200};
  const Case cases[] = {
      {"overall limit", "/no-headers", {.timeout = limit}},
      {"response header limit", "/no-headers", {.responseHeaderTimeout = limit}},
      {"stall before the headers", "/no-headers", {.stallTimeout = limit}},
      {"stall in the body", "/stalled-body", {.stallTimeout = limit}},
      {"overall limit in the body", "/stalled-body", {.timeout = limit}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A copy, because the cases are const and the URL is filled in per case.
    Request req = c.request;
    req.url = server_.URL(c.path);
    const auto start = Clock::now();
    auto res = client_->Get(Context::Background(), req);
    const auto elapsed = Clock::now() - start;
    ASSERT_FALSE(res);
    EXPECT_TRUE(Is(res.error(), ErrTimeout)) << res.error().Text();
    EXPECT_TRUE(IsTimeout(res.error()));
    // The error text starts with the method and quoted URL, followed by ": ".
    EXPECT_TRUE(res.error().Text().starts_with("Get \"" + req.url + "\": ")) << res.error().Text();
    // 20 ms of tolerance below the limit allows for timer granularity.
    EXPECT_GE(elapsed, limit - milliseconds(20));
    EXPECT_LT(elapsed, limit + kSlack);
  }
}

TEST_F(HttpTimeoutsTest, StallLimitRestartsWithEveryChunk) {
  // Ten pieces 100 ms apart take about a second, far beyond the stall limit,
  // yet no gap reaches it.
  server_.Route(
      "/trickle",
      {.body = std::string(1000, 'y'), .chunkSize = 100, .chunkPause = milliseconds(100)});
  auto res = client_->Get(Context::Background(),
                          {.url = server_.URL("/trickle"), .stallTimeout = milliseconds(1'500)});
  ASSERT_TRUE(res) << res.error().Text();
  EXPECT_EQ(res->body, std::string(1000, 'y'));
}

TEST_F(HttpTimeoutsTest, ContextDeadlineEndsTheRequestWithDeadlineExceeded) {
  server_.Route("/slow", {.headerDelay = kForever});
  // Gives a context that ends on its own after 200 ms, together with its cancel function.
  auto [ctx, cancel] = Context::WithTimeout(Context::Background(), milliseconds(200));
  const auto start = Clock::now();
  // The context's deadline is the earlier one and decides the error.
  auto res = client_->Get(ctx, {.url = server_.URL("/slow"), .timeout = milliseconds(10'000)});
  ASSERT_FALSE(res);
  EXPECT_TRUE(Is(res.error(), ErrDeadlineExceeded)) << res.error().Text();
  // A context deadline gives ErrDeadlineExceeded, not ErrTimeout, but IsTimeout is true for both.
  EXPECT_FALSE(Is(res.error(), ErrTimeout));
  EXPECT_TRUE(IsTimeout(res.error()));
  EXPECT_LT(Clock::now() - start, milliseconds(200) + kSlack);
  // Cancelled at the end to release the context.
  cancel();
}

TEST_F(HttpTimeoutsTest, CancelFromAnotherThreadEndsTheRequestPromptly) {
  server_.Route("/no-headers", {.headerDelay = kForever});
  server_.Route("/stalled-body",
                {.body = std::string(1000, 'z'), .chunkSize = 10, .chunkPause = kForever});
  for (const char* path : {"/no-headers", "/stalled-body"}) {
    SCOPED_TRACE(path);
    auto [ctx, cancel] = Context::WithCancel(Context::Background());
    // The cancel function is copied into the thread, which calls it 100 ms in.
    std::thread canceller([cancel = cancel] {
      std::this_thread::sleep_for(milliseconds(100));
      cancel();
    });
    const auto start = Clock::now();
    auto res = client_->Get(ctx, {.url = server_.URL(path)});
    const auto elapsed = Clock::now() - start;
    canceller.join();
    ASSERT_FALSE(res);
    EXPECT_TRUE(Is(res.error(), ErrCanceled)) << res.error().Text();
    // Cancellation is not a timeout.
    EXPECT_FALSE(IsTimeout(res.error()));
    // Ending promptly means within kSlack of the cancel, for a wait both before the headers and in
    // the body.
    EXPECT_LT(elapsed, milliseconds(100) + kSlack);
  }
}

TEST_F(HttpTimeoutsTest, AnEndedContextSendsNothing) {
  server_.Route("/x", {.body = "x"});
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  // The context has ended before Get is called.
  cancel();
  auto res = client_->Get(ctx, {.url = server_.URL("/x")});
  ASSERT_FALSE(res);
  EXPECT_TRUE(Is(res.error(), ErrCanceled));
  // The client checks the context before connecting, so the server sees no request at all.
  EXPECT_EQ(server_.Requests().size(), 0u);
}

TEST(HttpConnectTest, ClosedPortIsARefusedConnection) {
  int port = 0;
  {
    ScriptedServer gone;  // takes a free port, then releases it
    port = gone.Port();
  }
  auto client = NewHttpClient();
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
  auto res =
      client->Get(Context::Background(), {.url = url, .connectTimeout = milliseconds(5'000)});
  ASSERT_FALSE(res);
  EXPECT_TRUE(Is(res.error(), ErrConnectionRefused)) << res.error().Text();
  EXPECT_FALSE(Is(res.error(), ErrTimeout));
  EXPECT_FALSE(IsTimeout(res.error()));
  // A refused connection carries the same "Get" and quoted-URL prefix as a timeout.
  EXPECT_TRUE(res.error().Text().starts_with("Get \"" + url + "\": ")) << res.error().Text();
}

TEST(HttpConnectTest, OtherFailuresAreNetworkErrors) {
  auto client = NewHttpClient();
  // A scheme the client does not fetch.
  auto res = client->Get(Context::Background(), {.url = "ftp://127.0.0.1/file"});
  ASSERT_FALSE(res);
  EXPECT_TRUE(Is(res.error(), ErrNetwork)) << res.error().Text();
  EXPECT_FALSE(Is(res.error(), ErrConnectionRefused));
}

}  // namespace
}  // namespace herald::net
