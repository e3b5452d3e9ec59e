// The operator's way to a release, end to end: herald-publish makes a key, a
// release and its signature from a folder, serves them on loopback, and the
// launcher patches a player's client folder from them.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include <nlohmann/json.hpp>

#include "e2e/dev_launcher_fixture.h"
#include "support/child_process.h"

namespace herald {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using json = nlohmann::ordered_json;
using testing::ChildProcess;
using testing::EventRecorder;

const std::string kPublishTool = HERALD_PUBLISH_TOOL;

// Runs herald-publish to its end; returns its exit status and output.
std::pair<int, std::string> publishTool(const std::vector<std::string>& args) {
  ChildProcess tool(kPublishTool, args);
  std::string out;
  while (auto line = tool.ReadLine(60s)) out += *line + "\n";
  return {tool.Wait(60s).value_or(-1), out};
}

class ToolkitRelease : public testing::DevLauncherFixture {
 protected:
  void writeReleaseFolder() const {
    dir.Write("release/dinput8.dll", "input hook r1");
    for (std::string name : {"spells_us.txt", "dbstr_us.txt", "SkillCaps.txt", "BaseData.txt"}) {
      dir.Write("release/" + name, name + " r1");
      dir.Write("release/Resources/" + name, name + " r1");
    }
    dir.Write("release/uifiles/default/EQUI_Arena.xml", "<Window/>");
    dir.Write("release/Resources/motd.txt", "welcome");
  }
};

TEST_F(ToolkitRelease, AReleaseMadeWithTheToolkitPatchesAClientFolder) {
  fs::create_directories(dir / "web");
  ChildProcess serve(kPublishTool, {"serve", (dir / "web").string(), "--port", "0"});
  auto first = serve.ReadLine(20s);
  ASSERT_TRUE(first);
  std::smatch port;
  ASSERT_TRUE(std::regex_search(*first, port, std::regex(R"(http://127\.0\.0\.1:(\d+)/)")))
      << *first;
  const std::string base = "http://127.0.0.1:" + port[1].str();

  writeReleaseFolder();
  auto [keygen, keyOut] = publishTool({"keygen", (dir / "release.key").string()});
  ASSERT_EQ(keygen, 0) << keyOut;
  dir.Write("rules.json", R"({"optional": ["Resources/motd.txt"]})");
  auto [made, madeOut] = publishTool(
      {"manifest", "--env", "local", "--base-url", base + "/local/", "--source-repo",
       "https://git.example.invalid/client.git", "--commit", std::string(40, 'e'), "--rules",
       (dir / "rules.json").string(), (dir / "release").string(), (dir / "web/local").string()});
  ASSERT_EQ(made, 0) << madeOut;
  auto [signedOk, signOut] = publishTool(
      {"sign", (dir / "release.key").string(), (dir / "web/local/manifest.json").string()});
  ASSERT_EQ(signedOk, 0) << signOut;

  json local = {{"enabled", true},
                {"name", "Carvossa Local"},
                {"host", "127.0.0.1:5999"},
                {"manifestUrl", base + "/local/manifest.json"}};
  dir.Write("web/launcher_config.json", json{{"server", {{"local", local}}}}.dump());
  configURL = base + "/launcher_config.json";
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
  EXPECT_EQ(dir.Read("client/Resources/motd.txt"), "my own welcome");
  EXPECT_EQ(serve.Terminate(10s), 0);
}

TEST(PublishToolCommandLine, RefusesBadInvocationsWithUsageAndAStatus) {
  struct Case {
    std::vector<std::string> args;
    int status;
  };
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
    EXPECT_EQ(publishTool(c.args).first, c.status) << ::testing::PrintToString(c.args);
  }
}

}  // namespace
}  // namespace herald
