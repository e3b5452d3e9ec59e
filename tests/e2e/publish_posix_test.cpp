// The operator's way to a release, end to end: herald-publish makes a key, a
// release and its signature from a folder, serves them on loopback, and the
// launcher patches a player's client folder from them.
#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "e2e/dev_launcher_fixture.h"
#include "e2e/publish_tool.h"

namespace herald {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using json = nlohmann::ordered_json;
using testing::EventRecorder;
using testing::PublishServer;
using testing::RunPublishTool;

// Tests the operator's path: herald-publish builds a manifest from a release folder into
// web/local, signs it and serves web on loopback, and the fixture's launcher patches the client
// folder from it. The helpers are used in order: writeReleaseFolder, then a key and
// publishRelease, then writeConfig, which also sets the fixture's configURL before the launcher
// starts. KeyedRelease repeats this with a launcher holding a release key, where the configuration
// is signed too and a manifest signed by another key is refused. The last test checks the tool's
// exit statuses for bad command lines.
class ToolkitRelease : public testing::DevLauncherFixture {
 protected:
  // The launcher path defaults to the built one; KeyedRelease passes its keyed build.
  explicit ToolkitRelease(const fs::path& built = testing::LauncherPath())
      : DevLauncherFixture(built) {}

  void writeReleaseFolder() const {
    dir.Write("release/dinput8.dll", "input hook r1");
    // Each data file is written twice, at the root and under Resources, so both copies are placed.
    for (std::string name : {"spells_us.txt", "dbstr_us.txt", "SkillCaps.txt", "BaseData.txt"}) {
      dir.Write("release/" + name, name + " r1");
      dir.Write("release/Resources/" + name, name + " r1");
    }
    dir.Write("release/uifiles/default/EQUI_Arena.xml", "<Window/>");
    dir.Write("release/Resources/motd.txt", "welcome");
  }

  // The release folder made into web/local and its manifest signed with `key`.
  void publishRelease(const std::string& base, const fs::path& key) const {
    // The rules mark motd.txt optional, so a player's own copy survives the patch.
    dir.Write("rules.json", R"({"optional": ["Resources/motd.txt"]})");
    // The base URL ends in /local/, matching the web/local folder the manifest and payloads are
    // written to; the commit is 40 characters.
    auto [made, madeOut] = RunPublishTool(
        {"manifest", "--env", "local", "--base-url", base + "/local/", "--source-repo",
         "https://git.example.invalid/client.git", "--commit", std::string(40, 'e'), "--rules",
         (dir / "rules.json").string(), (dir / "release").string(), (dir / "web/local").string()});
    ASSERT_EQ(made, 0) << madeOut;
    sign(key, "web/local/manifest.json");
  }

  void sign(const fs::path& key, const std::string& file) const {
    auto [signedOk, signOut] = RunPublishTool({"sign", key.string(), (dir / file).string()});
    ASSERT_EQ(signedOk, 0) << signOut;
  }

  // The launcher configuration in web/ naming the local environment's manifest.
  void writeConfig(const std::string& base) {
    // Writes a configuration with a single local environment whose manifest is the one just
    // published.
    json local = {{"enabled", true},
                  {"name", "Carvossa Local"},
                  {"host", "127.0.0.1:5999"},
                  {"manifestUrl", base + "/local/manifest.json"}};
    dir.Write("web/launcher_config.json", json{{"server", {{"local", local}}}}.dump());
    configURL = base + "/launcher_config.json";
  }
};

TEST_F(ToolkitRelease, AReleaseMadeWithTheToolkitPatchesAClientFolder) {
  fs::create_directories(dir / "web");
  PublishServer serve(dir / "web");
  // An empty base means the serve process printed no address within its wait.
  ASSERT_FALSE(serve.base.empty());
  const std::string base = serve.base;

  writeReleaseFolder();
  auto [keygen, keyOut] = RunPublishTool({"keygen", (dir / "release.key").string()});
  ASSERT_EQ(keygen, 0) << keyOut;
  publishRelease(base, dir / "release.key");
  writeConfig(base);
  // A player's own copy of an optional file stays as it is.
  dir.Write("client/Resources/motd.txt", "my own welcome");

  auto launcher = start();
  EventRecorder events(*launcher);
  awaitConfig(events);
  EXPECT_EQ(state(*launcher)["state"], "unverified");
  json done = patch(*launcher, events);
  EXPECT_EQ(done["verified"], true) << done.dump();
  EXPECT_EQ(state(*launcher)["state"], "verified");
  for (std::string placed :
       {"dinput8.dll", "spells_us.txt", "Resources/spells_us.txt", "BaseData.txt",
        "Resources/BaseData.txt", "uifiles/default/EQUI_Arena.xml"}) {
    EXPECT_EQ(dir.Read("client/" + placed), dir.Read("release/" + placed)) << placed;
  }
  // The optional file keeps the player's content, not the release's welcome.
  EXPECT_EQ(dir.Read("client/Resources/motd.txt"), "my own welcome");
  // The serve process must end with status 0 when terminated.
  EXPECT_EQ(serve.Process().Terminate(10s), 0);
}

// A launcher built as players get it, with a release key compiled in, in a
// build where loopback http needs signatures like any remote address: every
// document is really checked against the key.
class KeyedRelease : public ToolkitRelease {
 protected:
  KeyedRelease() : ToolkitRelease(HERALD_KEYED_LAUNCHER) {}

  // The test release key the keyed launcher was built to trust.
  const fs::path key = HERALD_TEST_RELEASE_KEY;
};

TEST_F(KeyedRelease, PatchesFromASignedManifestOfHundredsOfFiles) {
  fs::create_directories(dir / "web");
  PublishServer serve(dir / "web");
  ASSERT_FALSE(serve.base.empty());
  writeReleaseFolder();
  // A release as large as a real client's manifest: hundreds of files.
  for (int i = 0; i < 420; ++i) {
    const std::string zone = "zone" + std::to_string(i % 60);
    dir.Write("release/maps/" + zone + "/layer_" + std::to_string(i) + ".txt",
              "L 1.0, 2.0, 3.0 " + std::to_string(i));
  }
  // 3 << 20 bytes, a 3 MiB payload.
  dir.Write("release/Resources/sky.eqg", std::string(3 << 20, 's'));
  publishRelease(serve.base, key);
  // The manifest must exceed 64 KiB to stand for a real client's size.
  ASSERT_GT(fs::file_size(dir / "web/local/manifest.json"), 64u * 1024);
  writeConfig(serve.base);
  // The keyed launcher checks the configuration's signature as well, so it is signed with the
  // release key.
  sign(key, "web/launcher_config.json");

  auto launcher = start();
  EventRecorder events(*launcher);
  awaitConfig(events);
  EXPECT_EQ(state(*launcher)["state"], "unverified");
  json done = patch(*launcher, events);
  EXPECT_EQ(done["verified"], true) << done.dump();
  EXPECT_EQ(state(*launcher)["state"], "verified");
  EXPECT_EQ(dir.Read("client/maps/zone7/layer_367.txt"), "L 1.0, 2.0, 3.0 367");
  EXPECT_EQ(dir.Read("client/Resources/sky.eqg"), dir.Read("release/Resources/sky.eqg"));
  EXPECT_EQ(serve.Process().Terminate(10s), 0);
}

TEST_F(KeyedRelease, RefusesAManifestTheReleaseKeyDidNotSign) {
  fs::create_directories(dir / "web");
  PublishServer serve(dir / "web");
  ASSERT_FALSE(serve.base.empty());
  writeReleaseFolder();
  // A second key the launcher does not know signs the manifest.
  auto [keygen, keyOut] = RunPublishTool({"keygen", (dir / "other.key").string()});
  ASSERT_EQ(keygen, 0) << keyOut;
  publishRelease(serve.base, dir / "other.key");
  writeConfig(serve.base);
  // The configuration carries a valid signature, so only the manifest is refused.
  sign(key, "web/launcher_config.json");

  auto launcher = start();
  EventRecorder events(*launcher);
  awaitConfig(events);
  const std::string sentence =
      "The patch manifest failed its signature check, so the launcher refused it.";
  json refused = state(*launcher);
  EXPECT_EQ(refused["state"], "unverified") << refused.dump();
  EXPECT_EQ(refused["message"], sentence);
  json done = patch(*launcher, events);
  EXPECT_EQ(done["verified"], false) << done.dump();
  EXPECT_EQ(done["failed"][0]["message"], sentence) << done.dump();
  // Nothing from the refused release is placed in the client.
  EXPECT_FALSE(fs::exists(client / "dinput8.dll"));
  EXPECT_EQ(serve.Process().Terminate(10s), 0);
}

TEST(PublishToolCommandLine, RefusesBadInvocationsWithUsageAndAStatus) {
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  // Usage errors expect 2, serve failures (a missing folder, port 70000 above 65535) expect 1, and
  // --help expects 0.
  const std::vector<Case> cases = {
      {{}, 2},
      {{"publish"}, 2},
      {{"sign", "only-one"}, 2},
      {{"serve", "/nonexistent/folder", "--port", "1"}, 1},
      {{"serve", ".", "--port", "70000"}, 1},
      {{"manifest", "--env", "live", "--colour", "red", "a", "b"}, 2},
      {{"--help"}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RunPublishTool(c.args).first, c.status) << ::testing::PrintToString(c.args);
  }
}

}  // namespace
}  // namespace herald
