// A copy of the launcher in developer mode, driven over its bridge, with a
// synthetic client folder chosen for the "local" environment and a loopback
// server that publishes the configuration and a release.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "e2e/event_recorder.h"
#include "e2e/served_launcher.h"
#include "support/pe_builder.h"
#include "support/release_builder.h"
#include "support/scripted_server.h"
#include "support/temp_dir.h"

namespace herald::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using json = nlohmann::ordered_json;

class DevLauncherFixture : public ::testing::Test {
 protected:
  // `built` is the launcher program to copy: the development build unless a
  // test needs a build stamped otherwise.
  explicit DevLauncherFixture(const fs::path& built = LauncherPath()) {
    // A copy of the launcher in developer mode (local.json beside it), so the
    // local environment may be patched over loopback http.
    fs::create_directories(dir / "exe");
    program = dir / "exe" / built.filename();
    fs::copy_file(built, program);
    dir.Write("exe/local.json", "{}");

    fs::create_directories(client / "Resources");
    dir.Write("client/eqgame.exe", BuildPE({}));
    json settings = {{"environment", "local"}, {"clientRoots", {{"local", client.string()}}}};
    dir.Write("settings/settings.json", settings.dump());

    json local = {{"enabled", true},
                  {"name", "Carvossa Local"},
                  {"host", "127.0.0.1:5999"},
                  {"manifestUrl", server->URL("/local/manifest.json")}};
    server->Route("/launcher_config.json", {.body = json{{"server", {{"local", local}}}}.dump()});
    configURL = server->URL("/launcher_config.json");
    release.environment = "local";
  }

  // Starts the launcher with `env` added to its environment.
  std::unique_ptr<ServedLauncher> start(std::map<std::string, std::string> env = {}) {
    env["HERALD_CONFIG_URL"] = configURL;
    auto launcher = std::make_unique<ServedLauncher>(dir / "settings", env, program.string());
    EXPECT_NE(launcher->port, 0) << launcher->firstLine;
    return launcher;
  }

  // The interface waits for the start-up configuration before it asks.
  static void awaitConfig(EventRecorder& events) {
    EXPECT_TRUE(events.WaitFor("config:updated", 20s));
  }

  static json state(const ServedLauncher& l) { return l.Call("GetLauncherState")["result"]; }

  // Starts a patch and waits for its end; returns the "patch:done" payload.
  static json patch(ServedLauncher& l, EventRecorder& events) {
    const std::size_t before = events.Named("patch:done").size();
    json started = l.Call("Patch");
    EXPECT_TRUE(started.contains("result")) << started.dump();
    EXPECT_TRUE(events.WaitFor("patch:done", 60s, before + 1));
    auto done = events.Named("patch:done");
    return done.size() > before ? done[before] : json();
  }

  TempDir dir;
  fs::path program;
  fs::path client = dir / "client";
  std::unique_ptr<ScriptedServer> server = std::make_unique<ScriptedServer>();
  std::string configURL;
  Release release = Release::WithMandatory();
};

}  // namespace herald::testing
