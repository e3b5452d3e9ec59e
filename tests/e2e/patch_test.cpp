// A player's patch runs over the bridge: a loopback server publishes the
// configuration, a manifest and its payloads; the launcher patches a
// synthetic client folder and reports through its events.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <thread>

#include <nlohmann/json.hpp>

#include "e2e/dev_launcher_fixture.h"
#include "support/pe_builder.h"
#include "support/release_builder.h"
#include "support/scripted_server.h"
#include "support/temp_dir.h"

namespace herald {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using json = nlohmann::ordered_json;
using testing::EventRecorder;
using testing::Release;
using testing::ServedLauncher;

// Drives a player's patch through the launcher's bridge against a release served on the fixture's
// scripted server. Each test serves the release, starts the launcher, waits for its configuration
// through an EventRecorder, then calls Patch and reads the outcome from the patch:done event, the
// state answer and the client folder. The sentences kept as constants are compared word for word
// with state answers and failure messages, so a change of wording in the launcher must be made
// here too.
constexpr std::string_view kRequired = "Patch required before play";
constexpr std::string_view kVerified =
    "Files verified. Login and zoning are only proven when you connect.";
constexpr std::string_view kUnreachable =
    "Cannot reach the patch server for Carvossa Local. Check your connection and retry.";

// Every test here starts from the fixture's release plus three files, each exercising a different
// rule of the patch.
class PatchOverBridge : public testing::DevLauncherFixture {
 protected:
  PatchOverBridge() {
    // dest puts this file under Resources, so it lands at Resources/maps/zone.txt in the client,
    // the path later reported as placed or failed.
    release.files.push_back({.path = "maps/zone.txt", .content = "zone r1", .dest = {"Resources"}});
    // The file the second release retires; its r1 content is later expected in the client's
    // removed folder.
    release.files.push_back({.path = "old.dll", .content = "retired in r2"});
    // An optional file: once the player has changed it, a new release leaves it alone and reports
    // it as keptLocal.
    release.files.push_back({.path = "readme.txt", .content = "read me", .cls = "optional"});
  }
};

TEST_F(PatchOverBridge, APlayersTypicalRunAndTheNextRelease) {
  release.Serve(*server, "/local/");
  auto launcher = start();
  EventRecorder events(*launcher);
  awaitConfig(events);
  // Before any patch the launcher has nothing checked, so it answers unverified with kRequired and
  // an empty detail.
  EXPECT_EQ(
      state(*launcher),
      (json{{"state", "unverified"}, {"verified", false}, {"message", kRequired}, {"detail", ""}}));

  json started = launcher->Call("Patch");
  ASSERT_TRUE(started.contains("result")) << started.dump();
  const std::string op = started["result"];
  // The operation id is 32 characters; every patch event below must carry the same id.
  EXPECT_EQ(op.size(), 32u);
  ASSERT_TRUE(events.WaitFor("patch:done", 60s));
  json done = events.Named("patch:done")[0];
  EXPECT_EQ(done["operationId"], op);
  EXPECT_EQ(done["verified"], true) << done.dump();
  EXPECT_EQ(done["placed"].size(), 12u);

  // patch:started, then the progress of every step in order, then patch:done.
  std::vector<std::string> order;
  // Collapses the event stream into steps: progress events count by their phase, other patch
  // events by their name, and a step repeated back to back is kept once.
  for (const auto& e : events.Events()) {
    if (!e.name.starts_with("patch:")) continue;
    std::string step = e.name == "patch:progress" ? std::string(e.data["phase"]) : e.name;
    EXPECT_EQ(e.data["operationId"], op);
    if (order.empty() || order.back() != step) order.push_back(step);
  }
  // The steps between files reach the page paced, not one per file: every
  // phase shows, and each counted one ends at its total.
  std::erase(order, "verifying");
  // Dropping verifying can leave equal neighbours, e.g. hashing, verifying, hashing becomes
  // hashing, hashing; unique merges them again.
  order.erase(std::unique(order.begin(), order.end()), order.end());
  std::vector<std::string> want = {"patch:started", "downloading", "placing",
                                   "hashing",       "done",        "patch:done"};
  EXPECT_EQ(order, want);
  const auto progress = events.Named("patch:progress");
  EXPECT_TRUE(std::ranges::any_of(progress, [](const auto& e) {
    // Placing must report done equal to total at 12, the same count as the placed list above.
    return e["phase"] == "placing" && e["done"] == 12 && e["total"] == 12;
  })) << "placing never reached its total";
  EXPECT_EQ(state(*launcher)["state"], "verified");
  EXPECT_EQ(state(*launcher)["message"], kVerified);

  // The next release retires old.dll; the player has customised readme.txt.
  dir.Write("client/readme.txt", "my own notes");
  Release next = release;
  // Index 6 is old.dll: the fixture's release holds five files before the three pushed in the
  // constructor, so maps/zone.txt sits at 5 and old.dll at 6.
  next.files.erase(next.files.begin() + 6);  // old.dll
  // Only this content changes, so zone.txt is the one file placed by the second patch.
  next.Find("maps/zone.txt")->content = "zone r2";
  next.remove = {{.Path = "old.dll"}};
  next.Serve(*server, "/local/");
  json second = patch(*launcher, events);
  EXPECT_EQ(second["verified"], true) << second.dump();
  EXPECT_EQ(second["removed"], json::array({"old.dll"}));
  // readme.txt was rewritten locally above, so it is kept rather than replaced with the release's
  // copy.
  EXPECT_EQ(second["keptLocal"], json::array({"readme.txt"}));
  EXPECT_EQ(second["placed"], json::array({"Resources/maps/zone.txt"}));
  EXPECT_FALSE(fs::exists(client / "old.dll"));
  // A retired file is moved into .herald/removed with its content, not deleted.
  EXPECT_EQ(dir.Read("client/.herald/removed/old.dll"), "retired in r2");
  EXPECT_EQ(dir.Read("client/readme.txt"), "my own notes");
  EXPECT_EQ(state(*launcher)["state"], "verified");
}

TEST_F(PatchOverBridge, FailuresReachThePlayerWithTheirSentence) {
  release.Serve(*server, "/local/");
  // The served body differs from the manifest's content, so the downloaded file fails its hash
  // check.
  server->Route("/local/files/maps__zone.txt", {.body = "zone r!"});  // the hash fails
  auto launcher = start();
  EventRecorder events(*launcher);
  awaitConfig(events);
  json done = patch(*launcher, events);
  EXPECT_EQ(done["verified"], false);
  const std::string integrity =
      "A downloaded file did not match the release. Try again; if it keeps happening, tell the "
      "Carvossa team.";
  ASSERT_FALSE(done["failed"].empty());
  EXPECT_EQ(done["failed"][0]["message"], integrity);
  EXPECT_EQ(done["failed"][0]["path"], "maps/zone.txt");
  EXPECT_EQ(state(*launcher)["message"], integrity);  // shown once
  // The failure sentence appears in one state answer; the next answer falls back to kRequired.
  EXPECT_EQ(state(*launcher)["message"], kRequired);

  // A slow payload is cancelled while it downloads.
  server->Route("/local/files/maps__zone.txt",
                {.body = std::string(512 * 1024, 'z'), .chunkSize = 4096, .chunkPause = 20ms});
  // The release content now matches the slow body, so the only reason this patch can fail is the
  // cancel.
  release.Find("maps/zone.txt")->content = std::string(512 * 1024, 'z');
  release.Serve(*server, "/local/");
  // Routed again after Serve, so the slow route is in force whatever Serve set for this path.
  server->Route("/local/files/maps__zone.txt",
                {.body = std::string(512 * 1024, 'z'), .chunkSize = 4096, .chunkPause = 20ms});
  // Progress events from the first patch are skipped; only this run's are scanned.
  const std::size_t seen = events.Named("patch:progress").size();
  ASSERT_TRUE(launcher->Call("Patch").contains("result"));
  auto downloadingZone = [&] {
    auto progress = events.Named("patch:progress");
    for (std::size_t i = seen; i < progress.size(); ++i) {
      // The download step has started; the slow payload is its only one.
      if (progress[i]["phase"] == "downloading") return true;
    }
    return false;
  };
  // Polls up to 1000 times at 5 ms, about 5 s, for the download phase to begin before cancelling.
  for (int i = 0; i < 1000 && !downloadingZone(); ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(launcher->Call("CancelPatch")["result"], true);
  // Waits for the second patch:done, the one ending the cancelled run.
  ASSERT_TRUE(events.WaitFor("patch:done", 60s, 2));
  json cancelled = events.Named("patch:done")[1];
  EXPECT_EQ(cancelled["verified"], false);
  EXPECT_EQ(cancelled["failed"][0], (json{{"path", "maps/zone.txt"},
                                          {"message", "Patch cancelled."},
                                          {"detail", cancelled["failed"][0]["detail"]}}));
  EXPECT_EQ(events.Named("patch:progress").back()["message"], "Patch cancelled.");
  // With no patch running there is nothing to cancel, so a second CancelPatch answers false.
  EXPECT_EQ(launcher->Call("CancelPatch")["result"], false);
}

TEST_F(PatchOverBridge, ALinkedDestinationIsNotWrittenThrough) {
  release.Serve(*server, "/local/");
  fs::create_directories(dir / "elsewhere");
  std::error_code ec;
  // client/Resources/maps becomes a link to a folder outside the client.
  fs::create_directory_symlink(dir / "elsewhere", client / "Resources" / "maps", ec);
  if (ec) GTEST_SKIP() << "symbolic links cannot be made here: " << ec.message();
  auto launcher = start();
  EventRecorder events(*launcher);
  awaitConfig(events);
  json done = patch(*launcher, events);
  EXPECT_EQ(done["verified"], false);
  ASSERT_FALSE(done["failed"].empty());
  EXPECT_EQ(done["failed"][0]["path"], "Resources/maps/zone.txt");
  EXPECT_EQ(done["failed"][0]["message"],
            "A game folder is a link or junction, which the launcher does not follow. Use a "
            "normal folder.");
  // Nothing is written through the link into the outside folder.
  EXPECT_FALSE(fs::exists(dir / "elsewhere" / "zone.txt"));
}

TEST_F(PatchOverBridge, AnUnreachableServerIsJudgedFromTheOfflineCopy) {
  release.Serve(*server, "/local/");
  {
    auto launcher = start();
    EventRecorder events(*launcher);
    awaitConfig(events);
    awaitConfig(events);
    // A successful patch here leaves the offline manifest copy the later launchers judge from.
    EXPECT_EQ(patch(*launcher, events)["verified"], true);
  }
  server.reset();  // the patch server goes away
  {
    auto launcher = start();
    EventRecorder events(*launcher);
    awaitConfig(events);
    EXPECT_EQ(state(*launcher)["message"],
              "Patch server unreachable. Your files match the last release this launcher "
              "checked.");
    // With the server gone, the verdict comes from the offline copy and still says verified.
    EXPECT_EQ(state(*launcher)["verified"], true);
  }
  fs::remove_all(dir / "settings" / "manifests");  // no offline copy
  auto launcher = start();
  EventRecorder events(*launcher);
  awaitConfig(events);
  json s = state(*launcher);
  EXPECT_EQ(s["state"], "unverified");
  // Without an offline copy and without a server, nothing can be judged, so the state stays
  // unverified with kUnreachable.
  EXPECT_EQ(s["message"], kUnreachable);
  awaitConfig(events);
  json done = patch(*launcher, events);
  // The patch fails with the same sentence as the state answer.
  EXPECT_EQ(done["failed"][0]["message"], kUnreachable);
}

// Two state answers asked at once (two pages, or a page and a patch's end)
// load the manifest once: the second waits for the first's load, and the
// offline copy is saved once, without a writer in its way.
TEST_F(PatchOverBridge, TwoStateAnswersAtOnceLoadTheManifestOnce) {
  release.Serve(*server, "/local/");
  // The manifest answer is held for 800 ms so the two state calls below overlap while it loads.
  server->Route("/local/manifest.json",
                {.body = release.Document(server->URL("/local/files/")), .headerDelay = 800ms});
  auto launcher = start();
  EventRecorder events(*launcher);
  awaitConfig(events);
  // Starting and awaiting configuration does not fetch the manifest; the first state answer does.
  ASSERT_EQ(server->RequestCount("/local/manifest.json"), 0u);
  auto first = std::async(std::launch::async, [&] { return state(*launcher); });
  auto second = std::async(std::launch::async, [&] { return state(*launcher); });
  EXPECT_EQ(first.get()["message"], kRequired);
  EXPECT_EQ(second.get()["message"], kRequired);
  // Both overlapping answers were served by a single manifest request.
  EXPECT_EQ(server->RequestCount("/local/manifest.json"), 1u);
  // The offline copy records the URL it was loaded from.
  EXPECT_EQ(dir.Read("settings/manifests/local.source"), server->URL("/local/manifest.json"));
  const std::string log = dir.Read("settings/logs/herald.log");
  EXPECT_EQ(log.find("save offline copy"), std::string::npos) << log;
}

}  // namespace
}  // namespace herald
