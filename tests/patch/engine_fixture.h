// A client folder, a loopback patch server and an engine that talks to it,
// shared by the planning and application tests.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "patch/engine.h"
#include "patch/patch_fixture.h"
#include "support/release_builder.h"
#include "support/scripted_server.h"
#include "support/temp_dir.h"

namespace herald::patch::testing {

using herald::testing::Release;
using herald::testing::ScriptedServer;
using herald::testing::TempDir;

class EngineFixture : public ::testing::Test {
 protected:
  EngineFixture() {
    std::filesystem::create_directories(client.Path() / "Resources");
    engine.Downloader = download::Downloader{
        .Sleep = [](const Context& ctx, std::chrono::milliseconds) { return !ctx.Err(); }};
  }

  // Publishes `r` and returns its manifest as the engine loads it.
  std::shared_ptr<const manifest::Manifest> publish(const Release& r) {
    release = r;
    const std::string url = release.Serve(server);
    auto m = engine.LoadManifest(Context::Background(), url, "live");
    EXPECT_TRUE(m) << (m ? "" : m.error().Text());
    return m ? std::make_shared<const manifest::Manifest>(*m) : nullptr;
  }

  Result<Plan> plan(std::shared_ptr<const manifest::Manifest> m) {
    return engine.Plan(Context::Background(), std::move(m), client.Path(),
                       client::Info{.Root = client.Path().string()});
  }

  // A fresh plan of the published release, its manifest loaded again.
  Result<Plan> planPublished() {
    auto m = engine.LoadManifest(Context::Background(), server.URL("/live/manifest.json"), "live");
    if (!m) return m.error();
    return plan(std::make_shared<const manifest::Manifest>(*m));
  }

  // Applies a fresh plan of the published release, recording the events.
  Report applyPublished(const Context& ctx = Context::Background()) {
    auto p = planPublished();
    EXPECT_TRUE(p) << (p ? "" : p.error().Text());
    auto r = engine.Apply(ctx, *p, [this](const Event& e) { events.push_back(e); });
    EXPECT_TRUE(r) << (r ? "" : r.error().Text());
    return r ? *r : Report{};
  }

  // Writes the release's content of every placed path into the folder.
  void installRelease() {
    for (const auto& f : release.files) {
      for (const auto& d : f.dest) {
        client.Write(manifest::PlacedPath(d, f.path), f.content);
      }
    }
  }

  std::vector<std::string> phases() const {
    std::vector<std::string> out;
    for (const Event& e : events) out.push_back(e.Phase + (e.Path.empty() ? "" : ":" + e.Path));
    return out;
  }

  TempDir client;
  ScriptedServer server;
  Engine engine;
  Release release;
  std::vector<Event> events;
};

}  // namespace herald::patch::testing
