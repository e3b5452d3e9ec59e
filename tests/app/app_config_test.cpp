// The application's configuration service against a scripted loopback server.
#include <gtest/gtest.h>

#include <thread>

#include "app/app_fixture.h"
#include "support/recording_shell.h"
#include "support/scripted_server.h"
#include "support/temp_dir.h"

namespace herald::app {
namespace {

using namespace std::chrono_literals;
using testing::RecordingShell;
using testing::ScriptedResponse;
using testing::ScriptedServer;

// Names a live host and an https manifest URL, and sets a default theme; later tests compare
// results against this host and this manifest URL.
constexpr const char* kLiveDoc =
    R"({"defaultTheme":"gilded-midnight","server":{"live":{"host":"live.carvossa.test:5999",
        "manifestUrl":"https://patch.carvossa.test/manifest_live.json"}}})";
// Its manifest URL uses http, which validation rejects with "live and test manifest URLs must be
// https", so any load that fetches it has to fall back to something else.
constexpr const char* kBadDoc =
    R"({"server":{"live":{"manifestUrl":"http://patch.carvossa.test/manifest_live.json"}}})";

// Each test gets its own temporary folder and its own scripted server, so caches, settings and
// request counts never carry over between tests.
class AppConfigTest : public ::testing::Test {
 protected:
  // Settings live under <dir>/settings, demo mode is off, and the remote document is the server's
  // /launcher_config.json; any extra options are appended after the fixture's loader option.
  std::unique_ptr<App> makeApp(std::vector<Option> extra = {}) {
    return NewTestApp(dir, std::make_shared<settings::Store>(dir / "settings"), false,
                      server.URL("/launcher_config.json"), std::move(extra));
  }

  // Counts only requests for the configuration document, which lets tests tell whether a load was
  // shared, served from the cache or skipped.
  std::size_t configRequests() const { return server.RequestCount("/launcher_config.json"); }

  // Declared first, so it is set up before the folder and server and released after them; while
  // the fixture lives the variable stays unset, so the URL passed in makeApp is the one the app
  // uses.
  testing::ScopedEnv noOverride{"HERALD_CONFIG_URL", nullptr};
  testing::TempDir dir;
  ScriptedServer server;
};

TEST_F(AppConfigTest, RefreshStoresAValidDocumentAndSendsOneEvent) {
  server.Route("/launcher_config.json", ScriptedResponse{.body = kLiveDoc});
  auto app = makeApp();
  auto shell = std::make_shared<RecordingShell>();
  // A refresh before Startup has nobody to tell, and its event is not kept
  // for later: after Startup the shell hears of the start-up load only.
  ASSERT_TRUE(app->RefreshConfig().has_value());
  // Startup starts the start-up load, and that load announces itself with one config:updated
  // event.
  app->Startup(shell);
  shell->WaitForEvents(1, 10s);  // the start-up load
  // Leaves time for a second event to arrive, so a count of one shows that the refresh made before
  // Startup was not replayed.
  std::this_thread::sleep_for(100ms);
  ASSERT_EQ(shell->Events().size(), 1u);
  // This refresh runs after Startup, so it adds the second event.
  auto result = app->RefreshConfig();
  ASSERT_TRUE(result.has_value()) << result.error().Text();
  EXPECT_EQ(result->Status.Source, "remote");
  EXPECT_EQ(result->Status.Message, "development build; minimum version check skipped");
  EXPECT_EQ(result->Config.Server.Live.Host, "live.carvossa.test:5999");

  auto events = shell->Events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].name, "config:updated");
  EXPECT_EQ(events[1].data["source"], "remote");
  EXPECT_EQ(app->GetConfigStatus().Source, "remote");

  auto envs = app->GetEnvironments();
  // No exe/local.json is written in this test, so developer mode is off and only live and test are
  // listed.
  ASSERT_EQ(envs->size(), 2u) << "local is listed only in developer mode";
  EXPECT_EQ((*envs)[0].Key, "live");
  // kLiveDoc names only the live server, so live is configured and test is not.
  EXPECT_TRUE((*envs)[0].Configured);
  EXPECT_EQ((*envs)[1].Key, "test");
  EXPECT_FALSE((*envs)[1].Configured);

  auto settings = app->GetSettings();
  ASSERT_TRUE(settings.has_value());
  // No theme was saved, so GetSettings reports the document's defaultTheme.
  EXPECT_EQ(settings->Theme, "gilded-midnight") << "the configuration's default theme applies";
}

TEST_F(AppConfigTest, FailedRefreshKeepsTheStoredConfiguration) {
  server.Route("/launcher_config.json", ScriptedResponse{.body = kLiveDoc});
  auto app = makeApp();
  auto shell = std::make_shared<RecordingShell>();
  ASSERT_TRUE(app->RefreshConfig().has_value());
  app->Startup(shell);
  shell->WaitForEvents(1, 10s);
  auto before = app->GetConfigStatus();

  // The user's layer now makes the merged configuration invalid.
  dir.Write("user/launcher_config.json", R"({"server":{"statusApi":"http://10.0.0.1/status"}})");
  // The stored configuration came from the earlier load; this one merges a user layer whose status
  // API is plain http to a non-loopback address.
  auto failed = app->RefreshConfig();
  ASSERT_FALSE(failed.has_value());
  // The error text has the form "config: <field path>: <reason>".
  EXPECT_EQ(failed.error().Text(), "config: server.statusApi: must be https except loopback http");
  auto events = shell->Events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].data["source"], "remote") << "the event describes the failed attempt";
  EXPECT_EQ(app->GetConfigStatus(), before);
  // StatusAPI is still empty because the stored configuration predates the bad user layer.
  EXPECT_EQ(app->GetConfig()->Server.StatusAPI, "");
  EXPECT_EQ(app->GetConfig()->Server.Live.Host, "live.carvossa.test:5999");
}

TEST_F(AppConfigTest, FailedStartupLoadSendsExactlyOneEventWithItsStatus) {
  server.Route("/launcher_config.json", ScriptedResponse{.body = kLiveDoc});
  dir.Write("user/launcher_config.json", R"({"server":{"statusApi":"http://10.0.0.1/status"}})");
  auto app = makeApp();
  auto shell = std::make_shared<RecordingShell>();
  app->Startup(shell);
  shell->WaitForEvents(1, 10s);
  // A second event would arrive within this window if the failed start-up load announced itself
  // twice.
  std::this_thread::sleep_for(200ms);
  auto events = shell->Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "config:updated");
  EXPECT_EQ(events[0].data["source"], "remote") << "the status of the failed attempt";
  // The status stays "default" because the failed load stored nothing.
  EXPECT_EQ(app->GetConfigStatus().Source, "default") << "nothing was stored";
}

TEST_F(AppConfigTest, InvalidRemoteDocumentFallsBackToTheCache) {
  int served = 0;
  // The first request gets the valid document and every later request gets kBadDoc.
  server.Route("/launcher_config.json", [&](const testing::RecordedRequest&) {
    return ScriptedResponse{.body = served++ == 0 ? kLiveDoc : kBadDoc};
  });
  auto app = makeApp();
  // A valid remote document is written to launcher_config.remote.json, and that file is the cache
  // the second load falls back to.
  ASSERT_TRUE(app->RefreshConfig().has_value());
  auto cached = dir.Read("user/launcher_config.remote.json");

  // The fetch succeeds but validation fails, so the load returns the cached document, reports
  // source "cache" and keeps the validation error in Err.
  auto result = app->RefreshConfig();
  ASSERT_TRUE(result.has_value()) << "a failed fetch is not a failed load";
  EXPECT_EQ(result->Status.Source, "cache");
  EXPECT_EQ(result->Status.Err,
            "config: live.manifestUrl: live and test manifest URLs must be https");
  EXPECT_EQ(result->Config.Server.Live.ManifestURL,
            "https://patch.carvossa.test/manifest_live.json");
  EXPECT_EQ(dir.Read("user/launcher_config.remote.json"), cached) << "never cached";
}

TEST_F(AppConfigTest, ConcurrentRefreshesShareOneLoad) {
  // The 400 ms header delay keeps the first request open while the other two threads call
  // RefreshConfig.
  server.Route("/launcher_config.json", ScriptedResponse{.body = kLiveDoc, .headerDelay = 400ms});
  auto app = makeApp();
  auto shell = std::make_shared<RecordingShell>();
  // Each slot starts as an error, so a thread that never wrote its result makes the test fail.
  std::vector<Result<ConfigLoadResult>> results(3, Error("not run"));
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i) {
    threads.emplace_back([&, i] { results[static_cast<std::size_t>(i)] = app->RefreshConfig(); });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(configRequests(), 1u);
  for (const auto& r : results) {
    ASSERT_TRUE(r.has_value()) << r.error().Text();
    // Every caller gets the same status because they all received the result of the same load.
    EXPECT_EQ(r->Status, results[0]->Status);
  }
}

TEST_F(AppConfigTest, OfflineLoadUsesTheCacheWithoutNetwork) {
  server.Route("/launcher_config.json", ScriptedResponse{.body = kLiveDoc});
  // A throwaway app fills the cache; ClearRequests then makes the count below reflect only the
  // second app.
  ASSERT_TRUE(makeApp()->RefreshConfig().has_value());  // fills the cache
  server.ClearRequests();

  auto app = makeApp();
  // Neither Startup nor RefreshConfig is called, and GetConfig still returns the cached document
  // without a request.
  auto cfg = app->GetConfig();
  EXPECT_EQ(cfg->Server.Live.Host, "live.carvossa.test:5999");
  auto status = app->GetConfigStatus();
  EXPECT_EQ(status.Source, "cache");
  EXPECT_TRUE(status.Message.starts_with("Using server configuration cached ")) << status.Message;
  EXPECT_EQ(configRequests(), 0u);
}

TEST_F(AppConfigTest, SupersededLoadIsDropped) {
  // The first request (the start-up load) is slow and would publish a test
  // host; the refresh that starts after it is fast and must win.
  int served = 0;
  // Only the first request, the start-up load, is delayed by 800 ms; every later request is
  // answered at once.
  server.Route("/launcher_config.json", [&](const testing::RecordedRequest&) {
    if (served++ == 0) {
      return ScriptedResponse{.body = R"({"server":{"test":{"host":"old.carvossa.test:5999"}}})",
                              .headerDelay = 800ms};
    }
    return ScriptedResponse{.body = kLiveDoc};
  });
  auto app = makeApp();
  auto shell = std::make_shared<RecordingShell>();
  app->Startup(shell);
  // The 200 ms pause makes sure the refresh starts after the slow start-up load has begun.
  std::this_thread::sleep_for(200ms);
  ASSERT_TRUE(app->RefreshConfig().has_value());
  // Waits for both loads to announce themselves, so the slow load has finished before the checks
  // run.
  shell->WaitForEvents(2, 10s);
  auto cfg = app->GetConfig();
  EXPECT_EQ(cfg->Server.Live.Host, "live.carvossa.test:5999");
  // An empty test host shows that the slow load's document was dropped instead of overwriting the
  // newer one.
  EXPECT_EQ(cfg->Server.Test.Host, "");
  EXPECT_EQ(shell->Events().back().data["source"], "remote");
}

TEST_F(AppConfigTest, LocalFileBesideExecutableWinsWithoutRequest) {
  server.Route("/launcher_config.json", ScriptedResponse{.body = kLiveDoc});
  // A configuration file beside the executable takes the place of the remote document.
  dir.Write("exe/launcher_config.json", R"({"launcherTitle":"Local Herald"})");
  // local.json turns on developer mode, which adds the "local" environment to the list.
  dir.Write("exe/local.json", "{}");
  auto app = makeApp();
  auto result = app->RefreshConfig();
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->Status.Source, "local");
  EXPECT_EQ(result->Config.LauncherTitle, "Local Herald");
  EXPECT_EQ(configRequests(), 0u);
  auto envs = app->GetEnvironments();
  ASSERT_EQ(envs->size(), 3u);
  EXPECT_EQ((*envs)[2].Key, "local");
}

}  // namespace
}  // namespace herald::app
