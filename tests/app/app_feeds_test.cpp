// The community feeds of the application: status and leaderboard snapshots,
// their refresh on configuration changes and by the poller, and the
// changelog's memory.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "app/app_fixture.h"

namespace herald::app {
namespace {

using testing::ScriptedResponse;
using Json = nlohmann::ordered_json;

constexpr const char* kStatus =
    R"({"server":"Carvossa","status":"online","playersOnline":42,"uptime":"2d","pingMs":31})";
constexpr const char* kBoard =
    R"({"lastUpdated":"2026-12-01T10:00:00Z","topGladiators":[{"rank":1,"name":"Ayla"}]})";

class AppFeedsTest : public AppFixture {
 protected:
  AppFeedsTest() {
    server->Route("/status.json", {.body = kStatus});
    server->Route("/leaderboard.json", {.body = kBoard});
    server->Route("/changelog.md", {.body = "# Patch 7\n"});
  }

  // Publishes a configuration naming the given feed addresses ("" leaves
  // one out).
  void publishFeeds(const std::string& status, const std::string& board,
                    const std::string& changelog = "") {
    Json doc = {{"server", {{"statusApi", status}, {"leaderboardApi", board}}},
                {"links", {{"changelogUrl", changelog}}}};
    server->Route("/launcher_config.json", {.body = doc.dump()});
  }

  std::unique_ptr<App> start(std::vector<Option> extra = {}) {
    auto app = NewTestApp(dir, store, demo, configURL, std::move(extra));
    app->Startup(shell);
    waitFor([&] { return count("config:updated") > 0; });
    return app;
  }

  std::size_t count(std::string_view event) const {
    std::size_t n = 0;
    for (const auto& e : shell->Events()) n += e.name == event;
    return n;
  }

  static void waitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 1000 && !done(); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(done());
  }
};

TEST_F(AppFeedsTest, StoredConfigurationRefreshesTheFeedsWhoseAddressChanged) {
  publishFeeds(server->URL("/status.json"), server->URL("/leaderboard.json"));
  auto app = start();

  // The first configuration that names the feeds fetched both at once.
  TelemetryView status = app->GetServerStatus();
  EXPECT_TRUE(status.available);
  EXPECT_EQ(status.message, "");
  EXPECT_EQ(status.data.PlayersOnline, 42);
  EXPECT_EQ(status.fetchedAt.size(), 20u) << status.fetchedAt;
  EXPECT_EQ(status.fetchedAt.back(), 'Z');
  EXPECT_EQ(ToJSON(status)["status"]["server"], "Carvossa");
  LeaderboardView board = app->GetLeaderboard();
  ASSERT_TRUE(board.available);
  EXPECT_EQ(ToJSON(board)["leaderboard"]["topGladiators"][0]["name"], "Ayla");
  EXPECT_EQ(count("telemetry:updated"), 2u);

  // Failing feeds keep the last good data and its time.
  server->Route("/leaderboard.json", {.status = 500});
  std::this_thread::sleep_for(1s);  // a later refresh could not be told by its time
  LeaderboardView kept = app->RefreshLeaderboard();
  EXPECT_TRUE(kept.available);
  EXPECT_EQ(kept.message, "");
  EXPECT_EQ(kept.fetchedAt, board.fetchedAt);
  EXPECT_EQ(ToJSON(kept), ToJSON(board));

  // Removing the status address resets the status at once; the unchanged
  // leaderboard address is not fetched again.
  const std::size_t boardRequests = server->RequestCount("/leaderboard.json");
  publishFeeds("", server->URL("/leaderboard.json"));
  ASSERT_TRUE(app->RefreshConfig());
  status = app->GetServerStatus();
  EXPECT_FALSE(status.available);
  EXPECT_EQ(status.message, "Not published");
  EXPECT_EQ(status.fetchedAt, "");
  EXPECT_EQ(ToJSON(status.data), telemetry::ToJSON(telemetry::ServerStatus{}));
  EXPECT_EQ(server->RequestCount("/leaderboard.json"), boardRequests);
}

TEST_F(AppFeedsTest, SnapshotsBeforeAnyGoodFetch) {
  publishFeeds("", "");
  auto app = start();
  // A configuration naming neither feed fetches nothing.
  EXPECT_EQ(ToJSON(app->GetServerStatus()),
            (Json{{"status", telemetry::ToJSON(telemetry::ServerStatus{})},
                  {"available", false},
                  {"message", ""},
                  {"fetchedAt", ""}}));
  EXPECT_EQ(app->GetLeaderboard().message, "");
  EXPECT_TRUE(server->Requests("/status.json").empty());
  EXPECT_EQ(count("telemetry:updated"), 0u);

  // A failing first fetch says "Unavailable"; a missing address "Not published".
  server->Route("/leaderboard.json", {.status = 404});
  publishFeeds("", server->URL("/leaderboard.json"));
  ASSERT_TRUE(app->RefreshConfig());
  EXPECT_EQ(app->GetLeaderboard().message, "Unavailable");
  EXPECT_FALSE(app->GetLeaderboard().available);
  publishFeeds("", "");
  ASSERT_TRUE(app->RefreshConfig());
  EXPECT_EQ(app->GetLeaderboard().message, "Not published");
}

TEST_F(AppFeedsTest, PollerRefreshesBothFeedsUntilShutdown) {
  publishFeeds(server->URL("/status.json"), server->URL("/leaderboard.json"));
  std::atomic<int> emitted{0};
  auto app = start(
      {AppOptions::WithPollPeriods(40ms, 90ms), AppOptions::WithTelemetryEmit([&] { ++emitted; })});
  waitFor([&] {
    return server->RequestCount("/status.json") >= 4 &&
           server->RequestCount("/leaderboard.json") >= 3;
  });
  EXPECT_EQ(count("telemetry:updated"), 0u) << "the hook replaces the event";
  EXPECT_GE(emitted.load(), 5);

  app->Shutdown();
  const int atShutdown = emitted.load();
  const std::size_t requests = server->Requests().size();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(server->Requests().size(), requests) << "the poller stopped";
  // Nothing is announced after shutdown, not even by a refresh on demand.
  app->RefreshLeaderboard();
  EXPECT_EQ(emitted.load(), atShutdown);
}

TEST_F(AppFeedsTest, ShutdownGivesUpOnAStuckPollerAfterTwoSeconds) {
  publishFeeds("", "");
  std::promise<void> entered, release;
  std::shared_future<void> released = release.get_future().share();
  std::once_flag once;
  // The first poll's announcement hangs until the test lets it go.
  auto app = start({AppOptions::WithPollPeriods(20ms, 1h), AppOptions::WithTelemetryEmit([&] {
                      std::call_once(once, [&] {
                        entered.set_value();
                        released.wait();
                      });
                    })});
  ASSERT_EQ(entered.get_future().wait_for(10s), std::future_status::ready);
  const auto begun = std::chrono::steady_clock::now();
  app->Shutdown();
  const auto waited = std::chrono::steady_clock::now() - begun;
  EXPECT_GE(waited, 1900ms);
  EXPECT_EQ(released.wait_for(0ms), std::future_status::timeout) << "the poller is still stuck";
  release.set_value();
}

TEST_F(AppFeedsTest, ANewChangelogAddressIsFetchedAtOnce) {
  publishFeeds("", "");
  auto app = start();
  EXPECT_EQ(app->GetChangelog().Source, "none");
  publishFeeds("", "", server->URL("/changelog.md"));
  ASSERT_TRUE(app->RefreshConfig());
  EXPECT_EQ(app->GetChangelog().Source, "remote") << "the answer from before is forgotten";
  EXPECT_EQ(server->RequestCount("/changelog.md"), 1u);
}

TEST_F(AppFeedsTest, ChangelogIsRememberedForTenMinutesUnlessRefreshed) {
  publishFeeds("", "", server->URL("/changelog.md"));
  auto app = start();
  ChangelogView first = app->GetChangelog();
  EXPECT_EQ(ToJSON(first)["markdown"], "# Patch 7\n");
  EXPECT_EQ(first.Source, "remote");
  EXPECT_EQ(first.Message, "");
  EXPECT_EQ(first.FetchedAt.back(), 'Z');
  EXPECT_TRUE(std::filesystem::exists(dir / "settings" / "chronicles" / "changelog.cache.json"));

  ChangelogView second = app->GetChangelog();
  EXPECT_EQ(server->RequestCount("/changelog.md"), 1u);
  EXPECT_EQ(ToJSON(second), ToJSON(first));

  // A forced refresh fetches; the server's failure falls back to the cache.
  server->Route("/changelog.md", {.status = 503});
  ChangelogView cached = app->RefreshChangelog();
  EXPECT_EQ(server->RequestCount("/changelog.md"), 2u);
  EXPECT_EQ(cached.Source, "cache");
  EXPECT_EQ(cached.Markdown, "# Patch 7\n");
  EXPECT_EQ(cached.FetchedAt, first.FetchedAt) << "the cached document's time";
  EXPECT_EQ(cached.Message, "");

  // Without the cache the view says the changelog is unavailable.
  std::filesystem::remove_all(dir / "settings" / "chronicles");
  ChangelogView none = app->RefreshChangelog();
  EXPECT_EQ(ToJSON(none), (Json{{"markdown", ""},
                                {"source", "none"},
                                {"fetchedAt", ""},
                                {"message", "Changelog unavailable"}}));
}

}  // namespace
}  // namespace herald::app
