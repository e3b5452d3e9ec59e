// The application's launcher updates against a loopback release (development
// loopback mode, so no signature is needed).
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "app/app_fixture.h"
#include "platform/process.h"
#include "selfupdate/fixture.h"

namespace herald::app {
namespace {

namespace fs = std::filesystem;
using selfupdate::Latest;
using Json = nlohmann::ordered_json;

// Matches the 1.0.0 release published at construction, so the start-up check finds no update.
constexpr const char* kRunning = "v1.0.0";
// Contents of the installed file, later expected under the .old name after an update.
constexpr const char* kOldBuild = "the running build";

class AppUpdateTest : public AppFixture {
 protected:
  AppUpdateTest() {
    dir.Write("installed/TheGildedHerald", kOldBuild);
    publish("1.0.0");
  }

  // Publishes release `version` of the test program as the latest one.
  Latest publish(const std::string& version) {
    // Publishes the binary and points the metadata route at its record, replacing any earlier
    // record.
    Latest latest = releases.Publish(version, selfupdate::UpdatedLauncherBytes());
    releases.server.Route("/launcher_latest.json", {.body = selfupdate::ToJSON(latest).dump()});
    return latest;
  }

  // The Applier stages downloads under settings/updates, treats installed as the running
  // executable and records the program and its arguments instead of starting anything.
  std::unique_ptr<App> start(std::vector<Option> extra = {}) {
    selfupdate::Applier applier;
    applier.StagingDir = (dir / "settings" / "updates").string();
    applier.ExePath = [this]() -> Result<fs::path> { return installed; };
    applier.Exec = [this](const fs::path& program, const std::vector<std::string>& args) {
      // mu guards started against concurrent appends.
      std::lock_guard lock(mu);
      started.push_back(program.string());
      started.insert(started.end(), args.begin(), args.end());
      return Status(Ok());
    };
    std::vector<Option> options{AppOptions::WithVersion(kRunning),
                                AppOptions::WithUpdateApplier(applier)};
    options.insert(options.end(), extra.begin(), extra.end());
    auto app = makeApp(std::move(options));
    // The start-up check has ended once its verdict is stored.
    for (int i = 0; i < 500 && app->GetUpdateState().Message.empty(); ++i) {
      std::this_thread::sleep_for(10ms);
    }
    // Start-up must end up to date, so counts of update:available events begin at zero.
    EXPECT_EQ(app->GetUpdateState().Message, "launcher is up to date");
    std::this_thread::sleep_for(50ms);
    return app;
  }

  std::size_t metadataRequests() const {
    return releases.server.RequestCount("/launcher_latest.json");
  }
  std::vector<Json> events(std::string_view name) const {
    std::vector<Json> out;
    for (const auto& e : shell->Events()) {
      if (e.name == name) out.push_back(e.data);
    }
    return out;
  }

  selfupdate::ReleaseServer releases;
  fs::path installed = dir / "installed" / "TheGildedHerald";
  std::mutex mu;
  std::vector<std::string> started;
};

TEST_F(AppUpdateTest, ChecksShareOneRequestAndKeepTheNewestOffer) {
  auto app = start();
  EXPECT_EQ(metadataRequests(), 1u) << "the start-up check";
  EXPECT_TRUE(events("update:available").empty());

  // Two checks at once share one slow request and one answer.
  Latest newest = publish("1.4.0");
  releases.server.Route("/launcher_latest.json",
                        {.body = selfupdate::ToJSON(newest).dump(), .headerDelay = 300ms});
  auto other = std::async(std::launch::async, [&] { return app->CheckForUpdate(); });
  App::UpdateCheck mine = app->CheckForUpdate();
  App::UpdateCheck theirs = other.get();
  // Two requests: one from start-up and one shared by the two concurrent checks.
  EXPECT_EQ(metadataRequests(), 2u);
  EXPECT_FALSE(mine.err);
  EXPECT_FALSE(theirs.err);
  EXPECT_EQ(selfupdate::ToJSON(mine.state), selfupdate::ToJSON(theirs.state));
  EXPECT_TRUE(mine.state.Available);
  EXPECT_EQ(mine.state.Current, kRunning);
  EXPECT_EQ(mine.state.Message, "update available");
  // The shared check emits one update:available event carrying the state both callers got.
  EXPECT_EQ(events("update:available"), std::vector<Json>{selfupdate::ToJSON(mine.state)});

  // An older offer does not replace the newer one, and is announced again.
  publish("1.3.0");
  App::UpdateCheck older = app->CheckForUpdate();
  // The 1.3.0 record does not replace 1.4.0, yet the check emits update:available again.
  EXPECT_EQ(older.state.Latest.Version, "1.4.0");
  EXPECT_EQ(events("update:available").size(), 2u);

  // A corrected record of the same version (the first had a wrong hash)
  // replaces the one found before.
  Latest corrected = newest;
  // Same version, different hash: the new record replaces the stored one, and switching back
  // replaces it again.
  corrected.SHA256 = std::string(64, 'a');
  releases.server.Route("/launcher_latest.json", {.body = selfupdate::ToJSON(corrected).dump()});
  EXPECT_EQ(app->CheckForUpdate().state.Latest.SHA256, corrected.SHA256);
  releases.server.Route("/launcher_latest.json", {.body = selfupdate::ToJSON(newest).dump()});
  EXPECT_EQ(app->CheckForUpdate().state.Latest.SHA256, newest.SHA256);

  // A failed check answers the stored state with a sentence, and says nothing else.
  releases.server.Route("/launcher_latest.json", {.status = 500});
  App::UpdateCheck failed = app->CheckForUpdate();
  ASSERT_TRUE(failed.err);
  EXPECT_EQ(failed.err->Text(), "Update download failed. Check your connection and try again.");
  EXPECT_EQ(failed.state.Latest.Version, "1.4.0");
  // Each successful check while an offer stands adds one event: the shared check, 1.3.0, the
  // corrected record and the restored one make four; the failed check adds none and keeps 1.4.0.
  EXPECT_EQ(events("update:available").size(), 4u);

  // "Up to date" replaces an earlier offer.
  publish("1.0.0");
  // A 1.0.0 record clears the stored offer, not only the answer.
  EXPECT_FALSE(app->CheckForUpdate().state.Available);
  EXPECT_FALSE(app->GetUpdateState().Available);
}

TEST_F(AppUpdateTest, ApplyInstallsTheStoredUpdateAndEndsTheLauncher) {
  auto app = start();
  // Without an offer ApplyUpdate refuses and emits update:failed with the same sentence.
  EXPECT_EQ(app->ApplyUpdate().error().Text(), "No launcher update is available.");
  const Json refused = {{"message", "No launcher update is available."}};
  EXPECT_EQ(events("update:failed"), std::vector<Json>{refused});

  publish("1.4.0");
  ASSERT_TRUE(app->CheckForUpdate().state.Available);
  Status applied = app->ApplyUpdate();
  ASSERT_TRUE(applied) << applied.error().Text();
  // The new binary replaces the installed file, and the old build stays beside it with .old
  // appended.
  EXPECT_EQ(*platform::ReadFile(installed), selfupdate::UpdatedLauncherBytes());
  EXPECT_EQ(*platform::ReadFile(fs::path(installed.string() + ".old")), kOldBuild);
  // The recorded Exec starts the new launcher with --wait-pid and this process's ID.
  EXPECT_EQ(started, (std::vector<std::string>{installed.string(), "--wait-pid",
                                               std::to_string(platform::CurrentProcessID())}));
  EXPECT_TRUE(shell->quit) << "the launcher ends through its shell";
  auto progress = events("update:progress");
  ASSERT_FALSE(progress.empty());
  const auto size = static_cast<std::int64_t>(selfupdate::UpdatedLauncherBytes().size());
  // The last progress event reports every byte of the download done.
  EXPECT_EQ(progress.back(), (Json{{"done", size}, {"total", size}}));
}

TEST_F(AppUpdateTest, ApplyRefusalsAndFailuresLeaveTheLauncherInPlace) {
  release.Serve(*server, "/local/");
  std::promise<void> applying;
  // Signals once the patch has started, then blocks until its context is cancelled, so the
  // launcher stays busy.
  auto hook = [&](const Context& ctx, const patch::Plan&,
                  const patch::EventFunc&) -> Result<patch::Report> {
    applying.set_value();
    while (!ctx.Err()) std::this_thread::sleep_for(5ms);
    return patch::Report{};
  };
  auto app =
      start({AppOptions::WithPatchApplyHook(hook), AppOptions::WithUpdateTimings(0ms, 300ms)});
  chooseFolder();
  publish("1.4.0");
  ASSERT_TRUE(app->CheckForUpdate().state.Available);

  // Busy while a patch runs.
  ASSERT_TRUE(app->Patch());
  // Waiting for the hook ensures the patch is running when ApplyUpdate is tried.
  applying.get_future().wait();
  EXPECT_EQ(app->ApplyUpdate().error().Text(),
            "Launcher is busy. Try again after patching or launching finishes.");
  app->CancelPatch();
  // CancelPatch ends the hook; polls up to about 5s until the state leaves patching.
  for (int i = 0; i < 500 && app->GetLauncherState().State == "patching"; ++i) {
    std::this_thread::sleep_for(10ms);
  }

  // A download slower than the staging limit.
  releases.server.Route(ParseURL(app->GetUpdateState().Latest.URL)->path,
                        {.body = selfupdate::UpdatedLauncherBytes(), .headerDelay = 3s});
  EXPECT_EQ(app->ApplyUpdate().error().Text(),
            "Update download failed. Check your connection and try again.");
  EXPECT_EQ(*platform::ReadFile(installed), kOldBuild);
  EXPECT_TRUE(testing::EntryNames(dir / "settings" / "updates").empty());
  EXPECT_TRUE(started.empty());
  EXPECT_TRUE(app->GetUpdateState().Available) << "the offer stays for another try";
  // One update:failed for the busy refusal and one for the failed download.
  EXPECT_EQ(events("update:failed").size(), 2u);

  // A development build never installs.
  auto dev = NewTestApp(dir, store, demo, configURL, {AppOptions::WithVersion("dev")});
  EXPECT_EQ(dev->ApplyUpdate().error().Text(), "Updates are disabled in development builds.");
}

}  // namespace
}  // namespace herald::app
