// Launching through a stand-in for Wine: admission, the login host file, the
// running clients and the window stagger.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>
#include <future>

#include "app/app_fixture.h"
#include "app/client_records.h"
#include "base/strings.h"
#include "logging/logging.h"
#include "platform/spawn_posix.h"
#include "support/wine_stand_in.h"

namespace herald::app {
namespace {

// Records each position request and answers with `result`.
class RecordingPositioner final : public launch::WindowPositioner {
 public:
  struct Request {
    std::int64_t pid;
    int box;
    int offset;
  };
  Status Position(const Context&, const launch::ProcessRef& ref, int box, int offset,
                  std::chrono::milliseconds) override {
    std::lock_guard lock(mu);
    requests.push_back({ref.PID, box, offset});
    return result;
  }
  std::vector<Request> Requests() {
    std::lock_guard lock(mu);
    return requests;
  }

  std::mutex mu;
  std::vector<Request> requests;
  Status result = Ok();
};

class AppClientsTest : public AppFixture {
 protected:
  AppClientsTest() { release.Serve(*server, "/local/"); }

  ~AppClientsTest() override {
    for (const auto& c : app ? app->RunningClients() : std::vector<RunningClient>{}) {
      ::kill(static_cast<pid_t>(c.PID), SIGKILL);
    }
  }

  // Starts the application (`extra` options last, so they win) on a
  // patched folder.
  void startVerified(std::vector<Option> extra = {}) {
    std::vector<Option> options = {
        AppOptions::WithWindowPositioner(positioner), AppOptions::WithEqgameFinder([] {
          return Result<std::vector<std::int64_t>>(std::vector<std::int64_t>{});
        })};
    options.insert(options.end(), extra.begin(), extra.end());
    app = makeApp(options);
    chooseFolder();
    ASSERT_EQ(patchToEnd(*app)["verified"], true);
  }

  void killAndWaitGone(std::int64_t pid) {
    ::kill(static_cast<pid_t>(pid), SIGKILL);
    for (int i = 0; i < 200; ++i) {
      auto list = app->RunningClients();
      if (std::ranges::none_of(list, [&](const auto& c) { return c.PID == pid; })) return;
      std::this_thread::sleep_for(10ms);
    }
    ADD_FAILURE() << "pid " << pid << " still listed";
  }

  std::string addProfile(const std::string& label) {
    auto p = app->AddProfile(label, label + "-account", "secret", "");
    EXPECT_TRUE(p) << p.error().Text();
    return p ? p->ID : "";
  }

  int updates() const {
    int n = 0;
    for (const auto& e : shell->Events()) n += e.name == "clients:updated";
    return n;
  }

  testing::WineStandIn standIn{dir};
  testing::ScopedEnv wine{"WINE", standIn.Path().c_str()};
  testing::ScopedEnv noBus{"DBUS_SESSION_BUS_ADDRESS", nullptr};
  std::shared_ptr<RecordingPositioner> positioner = std::make_shared<RecordingPositioner>();
  std::unique_ptr<App> app;
};

TEST_F(AppClientsTest, PlayStartsTheGameWithTheLoginHostAndListsIt) {
  startVerified();
  ASSERT_TRUE(app->Launch());
  auto list = app->RunningClients();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].ProfileID, "");
  EXPECT_EQ(list[0].Label, "Unassigned");
  EXPECT_EQ(list[0].BoxIndex, 0);
  EXPECT_EQ(updates(), 1);
  EXPECT_EQ(
      standIn.Recorded(list[0].PID),
      (std::vector<std::string>{client.string(), (client / "eqgame.exe").string(), "patchme"}));
  EXPECT_EQ(dir.Read("client/eqhost.txt"), "[LoginServer]\r\nHost=127.0.0.1:5999\r\n");
  auto json = ToJSON(list[0]);
  EXPECT_EQ(json["alive"], true);
  EXPECT_THAT(json["startedAt"].get<std::string>(), ::testing::EndsWith("Z"));

  // Two unassigned clients may run; the second is box 1.
  ASSERT_TRUE(app->Launch());
  list = app->RunningClients();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].BoxIndex, 1);

  // A client that exits leaves the list, and the gate opens again.
  EXPECT_EQ(app->ClearClientFolderFor("test").error().Text(),
            "Close every EverQuest client before changing the client folder.");
  killAndWaitGone(list[0].PID);
  killAndWaitGone(list[1].PID);
  EXPECT_TRUE(app->RunningClients().empty());
  EXPECT_TRUE(app->ClearClientFolderFor("test"));
}

// A launcher started again while its games run knows them: their boxes and
// profiles hold, a reused pid is never taken for a client, and games from
// the client folder that it did not start count toward the six.
TEST_F(AppClientsTest, ARestartedLauncherKnowsTheClientsStillRunning) {
  std::vector<std::int64_t> others;  // eqgame.exe processes started outside the launcher
  auto finder = [&others] { return Result<std::vector<std::int64_t>>(others); };
  startVerified({AppOptions::WithEqgameFinder(finder)});
  const std::string main = addProfile("Main");
  ASSERT_TRUE(app->SetActiveProfile(main));
  ASSERT_TRUE(app->Launch());  // Main, box 0
  ASSERT_TRUE(app->SetActiveProfile(""));
  ASSERT_TRUE(app->Launch());  // box 1
  ASSERT_TRUE(app->Launch());  // box 2
  ASSERT_TRUE(app->SetActiveProfile(main));
  std::vector<RunningClient> before = app->RunningClients();
  ASSERT_EQ(before.size(), 3u);
  killAndWaitGone(before[1].PID);  // box 1 ends while the launcher runs

  // The launcher ends; its games do not. A record for a process that is no
  // client (this test, under a start it never had) is planted beside them.
  app.reset();
  const auto recordFile = dir / "settings" / std::string(kClientRecordsFileName);
  auto records = LoadClientRecords(recordFile);
  ASSERT_EQ(records.size(), 2u);
  records.push_back({.pid = ::getpid(),
                     .startIdentity = "an earlier process with this pid",
                     .label = "Impostor",
                     .boxIndex = 4});
  ASSERT_TRUE(SaveClientRecords(recordFile, records));

  app =
      makeApp({AppOptions::WithWindowPositioner(positioner), AppOptions::WithEqgameFinder(finder)});
  ASSERT_EQ(app->GetLauncherState().State, "verified");
  auto after = app->RunningClients();
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0].PID, before[0].PID);
  EXPECT_EQ(after[0].ProfileID, main);
  EXPECT_EQ(after[0].Label, "Main");
  EXPECT_EQ(after[0].BoxIndex, 0);
  EXPECT_EQ(after[1].PID, before[2].PID);
  EXPECT_EQ(after[1].BoxIndex, 2);
  EXPECT_EQ(app->Launch().error().Text(),
            "This profile is already playing. Choose another profile.");
  ASSERT_TRUE(app->SetActiveProfile(""));
  ASSERT_TRUE(app->Launch());
  EXPECT_EQ(app->RunningClients().back().BoxIndex, 1) << "the free box, not a fourth";

  // Three games started from the client folder without the launcher fill
  // the six; one from another folder does not count.
  std::filesystem::create_directories(dir / "elsewhere");
  auto startOutside = [&](const std::filesystem::path& folder) {
    auto pid = platform::SpawnProcess(
        {.argv = {standIn.Path().string(), (client / "eqgame.exe").string(), "patchme"},
         .workingDir = folder,
         .nullStdio = true});
    ASSERT_TRUE(pid);
    others.push_back(*pid);
    standIn.Recorded(*pid);  // started and in place
  };
  for (int i = 0; i < 2; ++i) startOutside(client);
  startOutside(dir / "elsewhere");
  ASSERT_TRUE(app->Launch()) << "five in the folder";
  startOutside(client);
  EXPECT_EQ(app->Launch().error().Text(),
            "6 clients are already running, the most the launcher starts. Close one first.");
  for (std::int64_t pid : others) ::kill(static_cast<pid_t>(pid), SIGKILL);
}

TEST_F(AppClientsTest, ProfilesAndTheSixClientLimit) {
  startVerified();
  const std::string main = addProfile("Main");
  ASSERT_TRUE(app->SetActiveProfile(main));
  ASSERT_TRUE(app->Launch());
  EXPECT_EQ(app->RunningClients()[0].Label, "Main");
  EXPECT_EQ(app->LaunchBox(main).error().Text(),
            "This profile is already playing. Choose another profile.");
  EXPECT_EQ(app->Launch().error().Text(),
            "This profile is already playing. Choose another profile.");

  std::vector<std::string> boxes;
  for (int i = 1; i < 6; ++i) {
    boxes.push_back(addProfile("Box " + std::to_string(i)));
    ASSERT_TRUE(app->LaunchBox(boxes.back())) << i;
  }
  auto list = app->RunningClients();
  ASSERT_EQ(list.size(), 6u);
  const std::string seventh = addProfile("Seventh");
  EXPECT_EQ(app->LaunchBox(seventh).error().Text(),
            "6 clients are already running, the most the launcher starts. Close one first.");

  // When a middle box exits, the next launch takes its place, never that of
  // a box still running.
  killAndWaitGone(list[2].PID);
  ASSERT_TRUE(app->LaunchBox(seventh));
  list = app->RunningClients();
  EXPECT_EQ(list.back().Label, "Seventh");
  EXPECT_EQ(list.back().BoxIndex, 2);
}

TEST_F(AppClientsTest, TheWindowStagger) {
  startVerified();
  ASSERT_TRUE(app->Launch());
  ASSERT_TRUE(app->Launch());
  ASSERT_TRUE(app->Launch());
  for (int i = 0; i < 200 && positioner->Requests().size() < 2; ++i) {
    std::this_thread::sleep_for(10ms);
  }
  auto requests = positioner->Requests();
  ASSERT_EQ(requests.size(), 2u);  // the first box is never moved
  std::ranges::sort(requests, {}, &RecordingPositioner::Request::box);
  EXPECT_EQ(requests[0].box, 1);
  EXPECT_EQ(requests[0].offset, 40);
  EXPECT_EQ(requests[1].box, 2);
  EXPECT_EQ(requests[1].pid, app->RunningClients()[2].PID);

  // A failed placement is the support log's business only: the game keeps
  // running, and the player hears of nothing they could act on.
  ASSERT_TRUE(logging::Init(dir / "logs"));
  positioner->result = Error("launch: process exited before window appeared");
  ASSERT_TRUE(app->Launch());
  // The line comes from the placement task, whenever it ends.
  const std::string line =
      "launch: window stagger skipped for box 4: launch: process exited before window appeared";
  bool logged = false;
  for (int i = 0; i < 500 && !logged; ++i) {
    logged = std::filesystem::exists(dir / "logs" / "herald.log") &&
             dir.Read("logs/herald.log").find(line) != std::string::npos;
    if (!logged) std::this_thread::sleep_for(10ms);
  }
  logging::Close();
  EXPECT_TRUE(logged);
  for (const auto& e : shell->Events()) EXPECT_NE(e.name, "clients:warning");
  EXPECT_EQ(app->RunningClients().size(), 4u);
}

TEST_F(AppClientsTest, NoStaggerWhenSwitchedOff) {
  startVerified();
  auto s = store->Load().settings;
  s.BoxStagger = false;
  ASSERT_TRUE(store->Save(s));
  ASSERT_TRUE(app->Launch());
  ASSERT_TRUE(app->Launch());
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(positioner->Requests().empty());
}

TEST_F(AppClientsTest, RefusalsWriteNothing) {
  app = makeApp({AppOptions::WithWindowPositioner(positioner)});
  auto refusal = [](const Status& status) {
    return status ? std::string("<started>") : status.error().Text();
  };
  EXPECT_EQ(refusal(app->Launch()), "Choose your EverQuest client folder in the Armory first.");
  EXPECT_EQ(refusal(app->LaunchBox("")), "Choose a profile to play.");
  EXPECT_EQ(refusal(app->LaunchBox("nobody")),
            "That profile no longer exists. Choose another profile.");

  // "test" publishes no login host here.
  auto s = store->Load().settings;
  s.Environment = "test";
  ASSERT_TRUE(store->Save(settings::SetClientRoot(s, "test", client.string())));
  EXPECT_EQ(refusal(app->Launch()),
            "This server has not published its login address yet. Try again later or choose "
            "another server.");

  chooseFolder();
  EXPECT_EQ(refusal(app->Launch()), "Patch the client before playing.");
  EXPECT_FALSE(std::filesystem::exists(client / "eqhost.txt"));
  EXPECT_TRUE(app->RunningClients().empty());
}

TEST_F(AppClientsTest, ANewlyPublishedReleaseAsksForAPatchFirst) {
  startVerified();
  Release next = Release::WithMandatory("r2");
  next.environment = "local";
  next.Serve(*server, "/local2/");
  publishConfig("/local2/manifest.json");
  ASSERT_TRUE(app->RefreshConfig());
  EXPECT_EQ(app->Launch().error().Text(), "A new patch was published. Patching first.");
  EXPECT_EQ(app->Launch().error().Text(), "Patch the client before playing.");
  EXPECT_FALSE(std::filesystem::exists(client / "eqhost.txt"));
}

TEST_F(AppClientsTest, AMissingGameLeavesTheHostFileAndRecordsNothing) {
  startVerified();
  testing::ScopedEnv noWine{"WINE", (dir / "bin" / "no-such-wine").c_str()};
  auto refused = app->Launch();
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().Text(), ::testing::StartsWith("The game could not be started: "));
  EXPECT_TRUE(std::filesystem::exists(client / "eqhost.txt"));
  EXPECT_TRUE(app->RunningClients().empty());
  EXPECT_EQ(updates(), 0);
}

}  // namespace
}  // namespace herald::app
