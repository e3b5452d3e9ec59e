// An App against a loopback configuration and patch server, in developer
// mode with the "local" environment: what the app tests share.
#pragma once

#include <gtest/gtest.h>

#include <thread>

#include "app/app.h"
#include "app/app_options.h"
#include "support/pe_builder.h"
#include "support/recording_shell.h"
#include "support/release_builder.h"
#include "support/scripted_server.h"
#include "support/temp_dir.h"

namespace herald::app {

using namespace std::chrono_literals;
using testing::RecordingShell;
using testing::Release;
using testing::ScriptedServer;

// An App of the test folder `dir`: its configuration layers below `dir`, the
// remote document at `configURL`, the launcher as if installed in <dir>/exe.
inline std::unique_ptr<App> NewTestApp(const testing::TempDir& dir,
                                       std::shared_ptr<settings::Store> store, bool demo,
                                       const std::string& configURL, std::vector<Option> extra) {
  config::Loader loader;
  loader.ExeDir = dir / "exe";
  loader.UserConfig = dir / "user";
  config::Fetcher fetcher;
  fetcher.URL = configURL;
  fetcher.CacheDir = dir / "user";
  loader.Remote = fetcher;
  std::vector<Option> options{AppOptions::WithConfigLoader(loader)};
  options.insert(options.end(), extra.begin(), extra.end());
  auto exe = [&dir]() -> Result<std::filesystem::path> { return dir / "exe" / "launcher"; };
  std::filesystem::create_directories(dir / "exe");
  return App::NewAppWithDeps(std::move(store), demo, exe, nullptr, std::move(options));
}

class AppFixture : public ::testing::Test {
 protected:
  AppFixture() {
    std::filesystem::create_directories(client / "Resources");
    dir.Write("client/eqgame.exe", testing::BuildPE({}));
    // Developer mode: the local environment may be patched over loopback
    // http, so these tests need no certificate.
    dir.Write("exe/local.json", "{}");
    release.environment = "local";
    publishConfig("/local/manifest.json");
  }

  void publishConfig(const std::string& manifestPath, const std::string& minVersion = "") {
    nlohmann::ordered_json local = {{"enabled", true},
                                    {"name", "Carvossa Local"},
                                    {"host", "127.0.0.1:5999"},
                                    {"manifestUrl", server->URL(manifestPath)}};
    nlohmann::ordered_json doc = {{"server", {{"local", local}}}};
    if (!minVersion.empty()) doc["minLauncherVersion"] = minVersion;
    server->Route("/launcher_config.json", {.body = doc.dump()});
  }

  std::unique_ptr<App> makeApp(std::vector<Option> extra = {}) {
    auto app = NewTestApp(dir, store, demo, configURL, std::move(extra));
    app->Startup(shell);
    shell->WaitForEvents(1, 10s);  // the start-up configuration load
    return app;
  }

  void chooseFolder() {
    auto chosen = store->Load().settings;
    chosen.Environment = "local";
    ASSERT_TRUE(store->Save(settings::SetClientRoot(chosen, "local", client.string())));
  }

  // Runs a patch to its end and returns its "patch:done" payload.
  nlohmann::ordered_json patchToEnd(App& app) {
    const std::size_t before = shell->Events().size();
    auto op = app.Patch();
    EXPECT_TRUE(op) << (op ? "" : op.error().Text());
    return awaitPatchDone(before);
  }

  // The payload of the first "patch:done" among the events after the first
  // `before`, waiting up to 10 s for it.
  nlohmann::ordered_json awaitPatchDone(std::size_t before) {
    for (int i = 0; i < 500; ++i) {
      const auto events = shell->Events();
      for (std::size_t j = before; j < events.size(); ++j) {
        if (events[j].name == "patch:done") return events[j].data;
      }
      std::this_thread::sleep_for(20ms);
    }
    ADD_FAILURE() << "no patch:done after " << shell->Events().size() - before << " events";
    return nullptr;
  }

  std::vector<std::string> eventNames() const {
    std::vector<std::string> names;
    for (const auto& e : shell->Events()) names.push_back(e.name);
    return names;
  }

  testing::ScopedEnv noOverride{"HERALD_CONFIG_URL", nullptr};
  testing::TempDir dir;
  std::filesystem::path client = dir / "client";
  std::unique_ptr<ScriptedServer> server = std::make_unique<ScriptedServer>();
  std::string configURL = server->URL("/launcher_config.json");
  std::shared_ptr<settings::Store> store = std::make_shared<settings::Store>(dir / "settings");
  std::shared_ptr<RecordingShell> shell = std::make_shared<RecordingShell>();
  bool demo = false;
  Release release = Release::WithMandatory();
};

}  // namespace herald::app
