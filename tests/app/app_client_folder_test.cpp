// Choosing, forgetting and opening client folders, and the gate every
// change of the client folder passes.
#include <gtest/gtest.h>

#include <gmock/gmock.h>

#include <atomic>
#include <future>
#include <thread>

#include "app/app_fixture.h"

namespace herald::app {
namespace {

// The refusal every folder change gets while the finder reports an eqgame.exe process the launcher
// did not start.
constexpr std::string_view kOutsideClient =
    "Close every EverQuest client before changing the client folder.";

class AppClientFolderTest : public AppFixture {
 protected:
  // Prepares a second usable client folder, with Resources and an eqgame.exe from BuildPE, so
  // tests can assign it without touching the fixture's client folder.
  AppClientFolderTest() {
    std::filesystem::create_directories(other / "Resources");
    dir.Write("other/eqgame.exe", testing::BuildPE({}));
  }

  // An App whose process finder answers `outside` (eqgame.exe processes
  // the launcher did not start).
  std::unique_ptr<App> makeFolderApp() {
    return makeApp({AppOptions::WithEqgameFinder(
        [this]() -> Result<std::vector<std::int64_t>> { return outside; })});
  }

  // Reads the stored folder through the store, giving an empty string when the environment has no
  // entry, so tests compare with "" either way.
  std::string storedFolder(const std::string& env) {
    auto roots = store->Load().settings.ClientRoots;
    return roots.contains(env) ? roots[env] : "";
  }

  std::filesystem::path other = dir / "other";
  // The finder lambda returns this vector on each call, so a test changes what it reports by
  // assigning between calls.
  std::vector<std::int64_t> outside;
};

TEST_F(AppClientFolderTest, ChoosingForAnotherEnvironmentKeepsTheVerifiedState) {
  // A served release lets patchToEnd bring the local folder to verified before another
  // environment's folder is chosen.
  release.Serve(*server, "/local/");
  auto app = makeFolderApp();
  chooseFolder();
  ASSERT_EQ(patchToEnd(*app)["verified"], true);

  shell->chooseFolder = [this]() -> Result<std::string> { return other.string(); };
  auto chosen = app->SelectClientFolderFor("test");
  ASSERT_TRUE(chosen) << chosen.error().Text();
  EXPECT_EQ(chosen->Root, other.string());
  EXPECT_EQ(shell->dialogTitles, std::vector<std::string>{"Select EverQuest Client Folder"});
  EXPECT_EQ(storedFolder("test"), other.string());
  // Choosing for test leaves the local entry, and so the verified state, as they were.
  EXPECT_EQ(storedFolder("local"), client.string());
  EXPECT_EQ(app->GetLauncherState().State, "verified");

  // One folder serves one environment only.
  chosen = app->SelectClientFolder();
  // SelectClientFolder chooses for the current environment, local, but other already belongs to
  // test, so it is refused and local keeps its folder.
  ASSERT_FALSE(chosen);
  EXPECT_EQ(chosen.error().Text(),
            "This folder is already the Test client folder. Choose a separate folder for each "
            "server.");
  EXPECT_EQ(storedFolder("local"), client.string());

  // The current environment's new folder: play needs a fresh patch.
  const std::filesystem::path third = dir / "third";
  std::filesystem::create_directories(third / "Resources");
  dir.Write("third/eqgame.exe", testing::BuildPE({}));
  shell->chooseFolder = [&]() -> Result<std::string> { return third.string(); };
  // A new folder for the current environment drops verification: launching from it now asks for a
  // patch.
  chosen = app->SelectClientFolder();
  ASSERT_TRUE(chosen) << chosen.error().Text();
  EXPECT_EQ(storedFolder("local"), third.string());
  EXPECT_EQ(app->CheckVerifiedForLaunch("local", third.string()).error().Text(),
            "Patch the client before playing.");
  EXPECT_NE(app->GetLauncherState().State, "verified");

  // Every environment is listed in the order live, test, local, with an empty string where none is
  // stored.
  auto folders = app->GetClientFolders();
  EXPECT_EQ(folders, (std::vector<std::pair<std::string, std::string>>{
                         {"live", ""}, {"test", other.string()}, {"local", third.string()}}));
}

TEST_F(AppClientFolderTest, APatchWaitsUntilEveryClientIsClosed) {
  release.Serve(*server, "/local/");
  auto app = makeFolderApp();
  chooseFolder();
  // One outside process refuses the patch before anything is written, hence no dinput8.dll.
  outside = {4242};  // a client the launcher did not start
  auto refused = app->Patch();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(), "Close every EverQuest client before patching.");
  EXPECT_FALSE(std::filesystem::exists(client / "dinput8.dll"));
  // Once the finder reports nothing, the same App patches to the end.
  outside.clear();
  EXPECT_EQ(patchToEnd(*app)["verified"], true);
}

// A folder change and the admission of a patch are ordered: either the
// folder is cleared and the patch refused, or the patch runs and the change
// is refused, never both.
TEST_F(AppClientFolderTest, AFolderClearedWhileAPatchIsAdmittedIsNeverPatched) {
  release.Serve(*server, "/local/");
  std::promise<void> entered;
  std::promise<void> proceed;
  std::shared_future<void> proceeding = proceed.get_future().share();
  std::atomic<bool> first{true};
  // The first writability check blocks until proceed is set; exchange lets only that first call
  // wait, so later checks pass at once.
  auto app = makeApp({AppOptions::WithCheckWritable([&](const std::filesystem::path&) -> Status {
    if (first.exchange(false)) {
      entered.set_value();
      proceeding.wait();
    }
    return Ok();
  })});
  chooseFolder();

  auto patching = std::async(std::launch::async, [&] { return app->Patch(); });
  // After entered, the patch is held inside its first writability check when the clear starts.
  entered.get_future().wait();
  auto clearing =
      std::async(std::launch::async, [&] { return app->ClearClientFolderFor("local"); });
  // Gives the change the chance to reach the gate first; either order is valid.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Releasing the held check lets both race on; whichever reached the gate first wins.
  proceed.set_value();
  auto patched = patching.get();
  Status cleared = clearing.get();

  // Exactly one of the two succeeds.
  EXPECT_NE(patched.has_value(), cleared.has_value());
  // If the clear won, the patch reports that no folder is chosen and nothing lands in the old
  // client folder.
  if (cleared) {
    EXPECT_EQ(patched.error().Text(), "Choose your EverQuest client folder in the Armory first.");
    EXPECT_EQ(storedFolder("local"), "");
    EXPECT_FALSE(std::filesystem::exists(client / "dinput8.dll"));
  } else {
    // If the patch won, its outcome arrives later, so the test waits through awaitPatchDone before
    // checking verified.
    EXPECT_EQ(awaitPatchDone(0)["verified"], true);
    EXPECT_EQ(storedFolder("local"), client.string());
  }
}

TEST_F(AppClientFolderTest, RefusalsChangeNothing) {
  auto app = makeFolderApp();
  chooseFolder();
  // Settings text before any refusal, compared byte for byte at the end.
  const std::string before = dir.Read("settings/settings.json");
  auto unusable = dir / "unusable";
  std::filesystem::create_directories(unusable);

  // Cases with a null answer expect a refusal on the environment name alone; the others script the
  // folder dialog's reply.
  struct Case {
    std::string name;
    std::string env;
    std::function<Result<std::string>()> answer;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"unknown environment", "staging", nullptr, "unknown environment \"staging\""},
      {"an environment name quoted with escapes", "st\"a\nge", nullptr,
       "unknown environment \"st\\\"a\\nge\""},
      {"cancelled dialog", "test", [] { return Result<std::string>(""); }, "no folder selected"},
      {"blank choice", "test", [] { return Result<std::string>(" \t"); }, "no folder selected"},
      {"dialog failure", "test", [] { return Result<std::string>(Error("dialog broke")); },
       "dialog broke"},
      {"not a client", "test", [&] { return Result<std::string>(unusable.string()); },
       "eqgame.exe is missing in"},
  };
  // HasSubstr lets a case match the start of a message that goes on, as the not-a-client text
  // does.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    shell->chooseFolder = c.answer;
    auto chosen = app->SelectClientFolderFor(c.env);
    ASSERT_FALSE(chosen);
    EXPECT_THAT(chosen.error().Text(), ::testing::HasSubstr(c.want));
  }
  EXPECT_EQ(app->ClearClientFolderFor("staging").error().Text(), "unknown environment \"staging\"");

  shell->chooseFolder = [this]() -> Result<std::string> { return other.string(); };
  // A second App whose writability check always fails: even a usable folder is refused with that
  // check's own text.
  auto notWritable = makeApp({AppOptions::WithCheckWritable(
      [](const std::filesystem::path&) -> Status { return Error("folder is read-only"); })});
  EXPECT_EQ(notWritable->SelectClientFolderFor("test").error().Text(), "folder is read-only");
  // No refusal above, the writability one included, changed the settings file.
  EXPECT_EQ(dir.Read("settings/settings.json"), before);
}

TEST_F(AppClientFolderTest, TheGateRefusesBeforeAnyDialogOpens) {
  auto app = makeFolderApp();
  chooseFolder();
  shell->chooseFolder = [this]() -> Result<std::string> { return other.string(); };

  // With an outside client reported, choosing and clearing are both refused before any dialog
  // opens, so dialogTitles stays empty.
  outside = {4242};  // a client the launcher did not start
  EXPECT_EQ(app->SelectClientFolderFor("test").error().Text(), kOutsideClient);
  EXPECT_EQ(app->ClearClientFolderFor("local").error().Text(), kOutsideClient);
  EXPECT_TRUE(shell->dialogTitles.empty());
  EXPECT_EQ(storedFolder("local"), client.string());

  // With none reported, the same calls succeed, so the refusals came from the gate.
  outside.clear();
  EXPECT_TRUE(app->SelectClientFolderFor("test"));
  EXPECT_TRUE(app->ClearClientFolderFor("test"));
}

TEST_F(AppClientFolderTest, TheGateRefusesDuringAPatch) {
  release.Serve(*server, "/local/");
  std::promise<void> entered;
  // This local promise shadows the fixture's release from here on; the Serve call above used the
  // fixture's.
  std::promise<void> release;
  auto held = release.get_future().share();
  // The apply hook holds the patch in progress until release is set, then fails it, so the gate
  // can be probed while a patch runs.
  auto app = makeApp({AppOptions::WithPatchApplyHook(
      [&](const Context&, const patch::Plan&, const patch::EventFunc&) -> Result<patch::Report> {
        entered.set_value();
        held.wait();
        return Error("stopped by the test");
      })});
  chooseFolder();
  // Patch returns once the patch is admitted, while applying goes on; entered then shows the hook
  // is running.
  ASSERT_TRUE(app->Patch());
  entered.get_future().wait();
  EXPECT_EQ(
      app->ClearClientFolderFor("local").error().Text(),
      "Wait until the patch, launch or update finishes, then change the client folder again.");
  EXPECT_EQ(
      app->SelectClientFolderFor("local").error().Text(),
      "Wait until the patch, launch or update finishes, then change the client folder again.");
  EXPECT_TRUE(shell->dialogTitles.empty());
  // Releases the held hook so the patch task can end.
  release.set_value();
}

TEST_F(AppClientFolderTest, ClearedAndVanishedFolders) {
  auto app = makeFolderApp();
  chooseFolder();
  ASSERT_TRUE(app->GetClientInfo());
  ASSERT_TRUE(app->OpenGameDirectory());
  // The fake shell records each folder it is asked to open.
  EXPECT_EQ(shell->openedFolders, std::vector<std::filesystem::path>{client});

  ASSERT_TRUE(app->ClearClientFolderFor("local"));
  EXPECT_EQ(app->GetClientInfo().error().Text(),
            "Choose your EverQuest client folder in the Armory first.");
  EXPECT_EQ(app->OpenGameDirectory().error().Text(),
            "Choose your EverQuest client folder in the Armory first.");
  // Index 2 is local, as the list order is live, test, local; clearing keeps the entry with an
  // empty folder.
  EXPECT_EQ(app->GetClientFolders()[2], (std::pair<std::string, std::string>{"local", ""}));

  // A stored folder deleted afterwards still shows, but is not configured.
  chooseFolder();
  // The stored path outlives the folder on disk: the list still shows it, yet GetClientInfo treats
  // the client as unchosen.
  std::filesystem::remove_all(client);
  EXPECT_EQ(app->GetClientFolders()[2].second, client.string());
  EXPECT_EQ(app->GetClientInfo().error().Text(),
            "Choose your EverQuest client folder in the Armory first.");
}

TEST_F(AppClientFolderTest, DegradedSettingsStillTakeAFolder) {
  auto app = makeFolderApp();
  // A non-numeric theme degrades the settings; GetClientInfo reports that, yet choosing a folder
  // still succeeds and is stored.
  dir.Write("settings/settings.json", R"({"theme": 42, "environment": "local"})");
  EXPECT_EQ(app->GetClientInfo().error().Text(),
            "settings degraded to defaults for invalid fields");

  shell->chooseFolder = [this]() -> Result<std::string> { return other.string(); };
  auto chosen = app->SelectClientFolderFor("local");
  ASSERT_TRUE(chosen) << chosen.error().Text();
  EXPECT_EQ(storedFolder("local"), other.string());
}

TEST_F(AppClientFolderTest, TheChooserNeedsAStartedApplication) {
  // Built through NewAppWithDeps instead of the fixture's makeApp, so the App is not started and
  // the chooser refuses with that alone.
  auto app =
      App::NewAppWithDeps(store, false, nullptr, nullptr, {AppOptions::WithEqgameFinder([] {
                            return Result<std::vector<std::int64_t>>(std::vector<std::int64_t>{});
                          })});
  EXPECT_EQ(app->SelectClientFolderFor("live").error().Text(), "application not started");
}

}  // namespace
}  // namespace herald::app
