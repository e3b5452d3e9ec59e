// The attempt loop: which failures are retried, the pauses between attempts,
// stalls, dropped connections and cancellation.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "download/errors.h"
#include "fetch_fixture.h"

namespace herald::download {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using herald::testing::PatternBody;
using herald::testing::ScriptedServer;

const std::string kRetriedBody = PatternBody(64 * 1024);

TEST_F(FetchTest, StatusFailuresAreRetriedOnlyFor429And5xx) {
  struct Case {
    int status;
    std::size_t requests;
  } cases[] = {{404, 1}, {403, 1}, {429, 4}, {503, 4}, {500, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    server_.ClearRequests();
    pauses_.clear();
    server_.Route("/p.bin", Response{.status = c.status, .body = "no"});
    auto err = Fetch("/p.bin", kRetriedBody);
    ASSERT_FALSE(err);
    EXPECT_EQ(err.error().Text(), "download: http status " + std::to_string(c.status));
    EXPECT_EQ(server_.RequestCount("/p.bin"), c.requests);
    const std::vector<std::chrono::milliseconds> want =
        c.requests > 1 ? std::vector{100ms, 200ms, 300ms}
                       : std::vector<std::chrono::milliseconds>{};
    EXPECT_EQ(pauses_, want);
  }
  EXPECT_FALSE(fs::exists(dest_));
}

TEST_F(FetchTest, TheSettingsDecideTheRetriesAndPauses) {
  server_.Route("/p.bin", Response{.status = 503});
  downloader_.MaxRetries = 1;
  downloader_.Backoff = [](int attempt) { return attempt * 7ms; };
  ASSERT_FALSE(Fetch("/p.bin", kRetriedBody));
  EXPECT_EQ(server_.RequestCount("/p.bin"), 2u);
  EXPECT_EQ(pauses_, std::vector{7ms});
  EXPECT_EQ(downloader_.MaxRetries, 1) << "the caller's record is not changed";
}

TEST_F(FetchTest, ARecoveredFailureEndsInSuccess) {
  std::atomic<int> calls = 0;
  server_.Route("/p.bin", [&](const Request&) {
    return ++calls < 3 ? Response{.status = 503} : Response{.body = kRetriedBody};
  });
  ASSERT_TRUE(Fetch("/p.bin", kRetriedBody));
  EXPECT_EQ(Read(dest_), kRetriedBody);
  EXPECT_EQ(pauses_, (std::vector{100ms, 200ms}));
}

TEST_F(FetchTest, AStallMidBodyIsResumedByTheNextAttempt) {
  downloader_.StallTimeout = 300ms;
  std::atomic<int> calls = 0;
  server_.Route("/p.bin", [&](const Request&) {
    // The first answer sends half the body and then goes quiet.
    if (++calls == 1)
      return Response{.body = kRetriedBody, .chunkSize = 32 * 1024, .chunkPause = 30s};
    return Response{.body = kRetriedBody};
  });
  ASSERT_TRUE(Fetch("/p.bin", kRetriedBody));
  EXPECT_EQ(Read(dest_), kRetriedBody);
  EXPECT_EQ(Ranges("/p.bin"), (std::vector<std::string>{"", "bytes=32768-"}));
  EXPECT_EQ(pauses_, std::vector{100ms});
}

TEST_F(FetchTest, TheStallTimerRestartsWithEveryChunk) {
  // Eight pieces 150 ms apart take longer than the stall timeout in all, but
  // no gap reaches it.
  downloader_.StallTimeout = 500ms;
  server_.Route("/p.bin", {.body = kRetriedBody, .chunkSize = 8 * 1024, .chunkPause = 150ms});
  ASSERT_TRUE(Fetch("/p.bin", kRetriedBody));
  EXPECT_EQ(server_.RequestCount("/p.bin"), 1u);
}

TEST_F(FetchTest, AServerThatNeverAnswersFailsWithTheStallMessage) {
  downloader_.StallTimeout = 200ms;
  server_.Route("/p.bin", {.body = kRetriedBody, .headerDelay = 30s});
  auto err = Fetch("/p.bin", kRetriedBody);
  ASSERT_FALSE(err);
  EXPECT_EQ(err.error().Text(),
            "download: " + server_.URL("/p.bin") + ": no data for 200ms: timed out");
  EXPECT_TRUE(Is(err.error(), ErrTimedOut));
  EXPECT_EQ(server_.RequestCount("/p.bin"), 4u);
}

TEST_F(FetchTest, EachAttemptResumesWhereADroppedConnectionLeftOff) {
  // Every answer, whole or partial, breaks off after 10000 bytes.
  server_.Route("/p.bin", {.body = kRetriedBody, .dropAfter = 10'000});
  auto err = Fetch("/p.bin", kRetriedBody);
  ASSERT_FALSE(err);
  EXPECT_EQ(err.error().Text(), "download: Get " + server_.URL("/p.bin") + ": network error");
  EXPECT_EQ(Ranges("/p.bin"),
            (std::vector<std::string>{"", "bytes=10000-", "bytes=20000-", "bytes=30000-"}));
  EXPECT_EQ(Read(partPath_), kRetriedBody.substr(0, 40'000)) << "kept for the next fetch";
  EXPECT_FALSE(fs::exists(dest_));

  // The next fetch finishes the job from there.
  server_.Route("/p.bin", {.body = kRetriedBody});
  ASSERT_TRUE(Fetch("/p.bin", kRetriedBody));
  EXPECT_EQ(Read(dest_), kRetriedBody);
  EXPECT_EQ(Ranges("/p.bin").back(), "bytes=40000-");
  EXPECT_FALSE(fs::exists(partPath_));
}

TEST_F(FetchTest, TransportFailuresHideAddressesAndSystemTexts) {
  int port = 0;
  {
    ScriptedServer gone;  // takes a free port, then releases it
    port = gone.Port();
  }
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  auto err = downloader_.Fetch(
      Context::Background(),
      "http://ann:secret@127.0.0.1:" + std::to_string(port) + "/files/p.bin?token=secret", dest_,
      crypto::Sha256Hex(kRetriedBody), std::ssize(kRetriedBody));
  ASSERT_FALSE(err);
  EXPECT_EQ(err.error().Text(), "download: Get " + base + "/files/p.bin: network error");
  EXPECT_EQ(pauses_.size(), 3u) << "transport failures are retried";
}

TEST_F(FetchTest, CancellingDuringAPauseReturnsAtOnce) {
  server_.Route("/p.bin", Response{.status = 503});
  downloader_.Sleep = nullptr;  // the real wait
  downloader_.Backoff = [](int) { return 30s; };
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  std::thread canceller([&, cancel = cancel] {
    while (server_.RequestCount("/p.bin") == 0) std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(50ms);
    cancel();
  });
  const auto start = std::chrono::steady_clock::now();
  auto err = Fetch("/p.bin", kRetriedBody, ctx);
  canceller.join();
  ASSERT_FALSE(err);
  EXPECT_TRUE(Is(err.error(), ErrCanceled)) << err.error().Text();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_EQ(server_.RequestCount("/p.bin"), 1u);
}

TEST_F(FetchTest, CancellingMidBodyKeepsThePartFileAndIsNotRetried) {
  server_.Route("/p.bin", {.body = kRetriedBody, .chunkSize = 16 * 1024, .chunkPause = 30s});
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  downloader_.StallTimeout = 60s;
  std::thread canceller([&, cancel = cancel] {
    while (progress_.empty() && server_.RequestCount("/p.bin") == 0) {
      std::this_thread::sleep_for(5ms);
    }
    std::this_thread::sleep_for(200ms);
    cancel();
  });
  auto err = Fetch("/p.bin", kRetriedBody, ctx);
  canceller.join();
  ASSERT_FALSE(err);
  EXPECT_TRUE(Is(err.error(), ErrCanceled)) << err.error().Text();
  EXPECT_EQ(server_.RequestCount("/p.bin"), 1u);
  EXPECT_TRUE(pauses_.empty());
  EXPECT_EQ(Read(partPath_), kRetriedBody.substr(0, 16 * 1024)) << "the bytes received are kept";
  EXPECT_FALSE(fs::exists(dest_));
}

}  // namespace
}  // namespace herald::download
