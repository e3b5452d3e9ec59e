// Playing over the bridge: a launcher started with a stand-in for Wine
// starts, lists and counts game clients, and keeps the client folder as it
// is while any EverQuest client runs.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <thread>

#include "e2e/dev_launcher_fixture.h"
#include "support/wine_stand_in.h"

namespace herald {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using json = nlohmann::ordered_json;
using testing::EventRecorder;
using testing::Release;
using testing::ServedLauncher;

class LaunchOverBridge : public testing::DevLauncherFixture {
 protected:
  LaunchOverBridge() { release.Serve(*server, "/local/"); }

  ~LaunchOverBridge() override {
    for (pid_t pid : started_) ::kill(pid, SIGKILL);
  }

  std::unique_ptr<ServedLauncher> startWithWine() {
    // No Secret Service: the profile key is kept in an owner-only file.
    return start({{"WINE", standIn.Path().string()}, {"DBUS_SESSION_BUS_ADDRESS", ""}});
  }

  json running(const ServedLauncher& l) {
    json list = l.Call("RunningClients")["result"];
    for (const auto& c : list) started_.push_back(c["pid"].get<pid_t>());
    return list;
  }

  static std::string refusal(const json& answer) { return answer.value("error", "<no error>"); }

  // Kills `pid` and waits until the launcher no longer lists it.
  void endClient(const ServedLauncher& l, pid_t pid) {
    ::kill(pid, SIGKILL);
    for (int i = 0; i < 300; ++i) {
      bool listed = false;
      for (const auto& c : running(l)) listed |= c["pid"] == pid;
      if (!listed) return;
      std::this_thread::sleep_for(10ms);
    }
    ADD_FAILURE() << "pid " << pid << " is still listed";
  }

  std::string addProfile(const ServedLauncher& l, const std::string& label) {
    json added = l.Call("AddProfile", {label, label + "-account", "secret", ""});
    EXPECT_TRUE(added.contains("result")) << added.dump();
    return added["result"].value("id", "");
  }

  testing::WineStandIn standIn{dir};
  std::vector<pid_t> started_;
};

TEST_F(LaunchOverBridge, PlayBoxesAndTheirLimits) {
  auto launcher = startWithWine();
  EventRecorder events(*launcher);
  awaitConfig(events);
  EXPECT_EQ(refusal(launcher->Call("Launch")), "Patch the client before playing.");
  EXPECT_FALSE(fs::exists(client / "eqhost.txt"));
  ASSERT_EQ(patch(*launcher, events)["verified"], true);

  const std::string main = addProfile(*launcher, "Main");
  ASSERT_EQ(launcher->Call("SetActiveProfile", {main}).value("error", ""), "");
  ASSERT_EQ(launcher->Call("Launch"), (json{{"result", nullptr}, {"status", 200}}));
  ASSERT_TRUE(events.WaitFor("clients:updated", 10s));
  json list = running(*launcher);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["profileId"], main);
  EXPECT_EQ(list[0]["label"], "Main");
  EXPECT_EQ(list[0]["boxIndex"], 0);
  EXPECT_EQ(list[0]["alive"], true);
  // The game leads a session of its own: Ctrl+C in the launcher's terminal,
  // or the terminal closing, never reaches it.
  const pid_t game = list[0]["pid"].get<pid_t>();
  EXPECT_EQ(::getsid(game), game);
  EXPECT_NE(::getsid(game), ::getsid(static_cast<pid_t>(launcher->Process().Pid())));
  EXPECT_EQ(
      standIn.Recorded(list[0]["pid"]),
      (std::vector<std::string>{client.string(), (client / "eqgame.exe").string(), "patchme"}));
  EXPECT_EQ(dir.Read("client/eqhost.txt"), "[LoginServer]\r\nHost=127.0.0.1:5999\r\n");

  EXPECT_EQ(refusal(launcher->Call("LaunchBox", {main})),
            "This profile is already playing. Choose another profile.");
  EXPECT_EQ(refusal(launcher->Call("LaunchBox", {""})), "Choose a profile to play.");
  EXPECT_EQ(refusal(launcher->Call("LaunchBox", {"nobody"})),
            "That profile no longer exists. Choose another profile.");
  for (int i = 1; i < 6; ++i) {
    json answer = launcher->Call("LaunchBox", {addProfile(*launcher, "Box " + std::to_string(i))});
    ASSERT_FALSE(answer.contains("error")) << answer.dump();
  }
  list = running(*launcher);
  ASSERT_EQ(list.size(), 6u);
  const std::string seventh = addProfile(*launcher, "Seventh");
  EXPECT_EQ(refusal(launcher->Call("LaunchBox", {seventh})),
            "6 clients are already running, the most the launcher starts. Close one first.");

  // A client that exits leaves the list, and the next box takes its place,
  // never that of a box still running.
  endClient(*launcher, list[3]["pid"]);
  EXPECT_EQ(running(*launcher).size(), 5u);
  ASSERT_FALSE(launcher->Call("LaunchBox", {seventh}).contains("error"));
  list = running(*launcher);
  EXPECT_EQ(list.back()["label"], "Seventh");
  EXPECT_EQ(list.back()["boxIndex"], 3);

  // The project publishes a new release: play waits for a patch.
  Release next = Release::WithMandatory("r2");
  next.environment = "local";
  next.Serve(*server, "/local2/");
  json local = {{"enabled", true},
                {"host", "127.0.0.1:5999"},
                {"manifestUrl", server->URL("/local2/manifest.json")}};
  server->Route("/launcher_config.json", {.body = json{{"server", {{"local", local}}}}.dump()});
  ASSERT_TRUE(launcher->Call("RefreshConfig").contains("result"));
  for (const auto& c : list) endClient(*launcher, c["pid"]);
  EXPECT_EQ(refusal(launcher->Call("Launch")), "A new patch was published. Patching first.");
}

TEST_F(LaunchOverBridge, TheClientFolderStaysWhileAnyClientRuns) {
  auto launcher = startWithWine();
  EventRecorder events(*launcher);
  awaitConfig(events);
  ASSERT_EQ(patch(*launcher, events)["verified"], true);
  const std::string refused = "Close every EverQuest client before changing the client folder.";

  // A client the launcher started.
  json launched = launcher->Call("Launch");
  ASSERT_FALSE(launched.contains("error")) << launched.dump();
  json list = running(*launcher);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(refusal(launcher->Call("ClearClientFolderFor", {"local"})), refused);
  EXPECT_EQ(refusal(launcher->Call("SelectClientFolderFor", {"test"})), refused);
  endClient(*launcher, list[0]["pid"]);

  // A client started outside the launcher.
  pid_t outside = ::fork();
  ASSERT_GE(outside, 0);
  if (outside == 0) {
    ::execl("/bin/bash", "bash", "-c", "exec -a eqgame.exe sleep 120", nullptr);
    ::_exit(127);
  }
  started_.push_back(outside);
  bool seen = false;
  for (int i = 0; i < 300 && !seen; ++i) {
    seen = refusal(launcher->Call("ClearClientFolderFor", {"local"})) == refused;
    if (!seen) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(seen);
  EXPECT_TRUE(running(*launcher).empty());
  ::kill(outside, SIGKILL);
  ::waitpid(outside, nullptr, 0);

  EXPECT_EQ(launcher->Call("ClearClientFolderFor", {"local"}),
            (json{{"result", nullptr}, {"status", 200}}));
  EXPECT_EQ(refusal(launcher->Call("GetClientInfo")),
            "Choose your EverQuest client folder in the Armory first.");
  EXPECT_EQ(launcher->Call("GetClientFolders")["result"],
            (json{{"live", ""}, {"test", ""}, {"local", ""}}));
}

// Play is admitted only for the folder as it was verified, a patch never
// runs under a game, and a restart without the patch server changes neither.
TEST_F(LaunchOverBridge, PlayAndPatchFollowTheFolderAndTheGame) {
  constexpr std::string_view kPatchFirst = "Patch the client before playing.";
  auto launcher = startWithWine();
  EventRecorder events(*launcher);
  awaitConfig(events);
  ASSERT_EQ(patch(*launcher, events)["verified"], true);

  // Changed after "verified": a deleted file, then a required file edited.
  fs::remove(client / "dinput8.dll");
  EXPECT_EQ(refusal(launcher->Call("Launch")), kPatchFirst);
  ASSERT_EQ(patch(*launcher, events)["verified"], true);
  dir.Write("client/spells_us.txt", "the player's spells");
  EXPECT_EQ(refusal(launcher->Call("Launch")), kPatchFirst);
  json mended = patch(*launcher, events);
  ASSERT_EQ(mended["verified"], true);
  EXPECT_EQ(mended["keptOwn"], json::array({"spells_us.txt"}));
  EXPECT_EQ(dir.Read("client/.herald/kept/spells_us.txt"), "the player's spells");

  // While a game runs, the folder is the game's.
  ASSERT_EQ(launcher->Call("Launch"), (json{{"result", nullptr}, {"status", 200}}));
  json list = running(*launcher);
  ASSERT_EQ(list.size(), 1u);
  const std::string spells = dir.Read("client/spells_us.txt");
  dir.Write("client/spells_us.txt", "changed under the game");
  EXPECT_EQ(refusal(launcher->Call("Patch")), "Close every EverQuest client before patching.");
  EXPECT_EQ(dir.Read("client/spells_us.txt"), "changed under the game");
  endClient(*launcher, list[0]["pid"]);
  ASSERT_EQ(patch(*launcher, events)["verified"], true);
  EXPECT_EQ(dir.Read("client/spells_us.txt"), spells);

  // Restarted while the patch server is down: a changed folder still waits.
  launcher.reset();
  server.reset();
  launcher = startWithWine();
  fs::remove(client / "dinput8.dll");
  EXPECT_EQ(refusal(launcher->Call("Launch")), kPatchFirst);
  EXPECT_EQ(state(*launcher)["state"], "unverified");
  EXPECT_TRUE(running(*launcher).empty());
}

TEST_F(LaunchOverBridge, RefusalsReachThePlayerAsTheyAre) {
  auto launcher = startWithWine();
  EventRecorder events(*launcher);
  awaitConfig(events);
  ASSERT_EQ(patch(*launcher, events)["verified"], true);

  // The login host file cannot be written: the game is not started.
  fs::create_directories(client / "eqhost.txt");
  EXPECT_TRUE(refusal(launcher->Call("Launch")).starts_with("eqhost: "));
  fs::remove(client / "eqhost.txt");

  // Settings with an invalid field.
  const std::string settings = dir.Read("settings/settings.json");
  json degraded = json::parse(settings);
  degraded["theme"] = 42;
  dir.Write("settings/settings.json", degraded.dump());
  EXPECT_EQ(refusal(launcher->Call("Launch")), "settings degraded to defaults for invalid fields");
  dir.Write("settings/settings.json", settings);

  // A client folder that no longer verifies.
  const std::string exe = dir.Read("client/eqgame.exe");
  dir.Write("client/eqgame.exe", "MZ but nothing more");
  EXPECT_TRUE(refusal(launcher->Call("Launch")).starts_with("eqgame.exe is not a valid PE image"));
  dir.Write("client/eqgame.exe", exe);

  // A patch in progress (its manifest is slow to come).
  server->Route("/local/manifest.json",
                testing::ScriptedResponse{.body = release.Document(server->URL("/local/files/")),
                                          .headerDelay = 1500ms});
  ASSERT_TRUE(launcher->Call("Patch").contains("result"));
  EXPECT_EQ(refusal(launcher->Call("Launch")),
            "A patch or an update is already running. Wait until it finishes.");
  ASSERT_TRUE(events.WaitFor("patch:done", 60s, 2));

  EXPECT_FALSE(fs::exists(client / "eqhost.txt"));
  EXPECT_TRUE(running(*launcher).empty());
  EXPECT_TRUE(events.Named("clients:updated").empty());
}

TEST_F(LaunchOverBridge, ThePageChoosesAFolderForABrowser) {
  auto launcher = startWithWine();
  EventRecorder events(*launcher);
  awaitConfig(events);

  // The call waits while the page asks the person.
  auto call = std::async(std::launch::async,
                         [&] { return launcher->Call("SelectClientFolderFor", {"test"}); });
  ASSERT_TRUE(events.WaitFor("dialog:selectDirectory", 10s));
  json request = events.Named("dialog:selectDirectory")[0];
  EXPECT_EQ(request["title"], "Select EverQuest Client Folder");
  EXPECT_EQ(refusal(launcher->Call("AnswerSelectDirectory", {"not-the-request", "/"})),
            "no such folder request is open");
  // A hint for this system.
  const std::string example = request["example"];
  EXPECT_EQ(example, "/home/you/Games/EverQuest");
  // Each server has a folder of its own.
  const fs::path testClient = dir / "test-client";
  fs::create_directories(testClient / "Resources");
  dir.Write("test-client/eqgame.exe", testing::BuildPE({}));
  // A path the launcher cannot use is refused with a sentence, and the
  // request stays open for the player to correct it.
  const struct {
    std::string path;
    std::string sentence;
  } wrong[] = {
      {"test-client", "Type the folder's full path, for example " + example + "."},
      {(dir / "nowhere").string(), "That folder does not exist."},
      {(testClient / "eqgame.exe").string(), "Choose a folder, not a file."},
      {client.string(),
       "This folder is already the Local client folder. Choose a separate folder for each "
       "server."},
  };
  for (const auto& w : wrong) {
    EXPECT_EQ(refusal(launcher->Call("AnswerSelectDirectory", {request["requestId"], w.path})),
              w.sentence)
        << w.path;
  }
  ASSERT_EQ(launcher->Call("AnswerSelectDirectory", {request["requestId"], testClient.string()}),
            (json{{"result", nullptr}, {"status", 200}}));
  json chosen = call.get();
  ASSERT_TRUE(chosen.contains("result")) << chosen.dump();
  EXPECT_EQ(chosen["result"]["root"], testClient.string());
  EXPECT_EQ(launcher->Call("GetClientFolders")["result"]["test"], testClient.string());
  ASSERT_TRUE(events.WaitFor("dialog:closed", 10s));
  EXPECT_EQ(events.Named("dialog:closed")[0]["requestId"], request["requestId"]);

  // Cancelling answers with an empty path.
  call = std::async(std::launch::async,
                    [&] { return launcher->Call("SelectClientFolderFor", {"live"}); });
  ASSERT_TRUE(events.WaitFor("dialog:selectDirectory", 10s, 2));
  request = events.Named("dialog:selectDirectory")[1];
  ASSERT_FALSE(
      launcher->Call("AnswerSelectDirectory", {request["requestId"], ""}).contains("error"));
  EXPECT_EQ(refusal(call.get()), "no folder selected");
}

}  // namespace
}  // namespace herald
