// The patch operation and the launcher state against a loopback patch server.
#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

#include "app/app_fixture.h"
#include "app/offline_manifest.h"
#include "app/release_freshness.h"
#include "signing/signing.h"
#include "support/test_signer.h"
#include "support/tls_server.h"

namespace herald::app {

// Lives in herald::app rather than the anonymous namespace so that GoogleTest's lookup finds it;
// failed EXPECT_EQ messages then print a LauncherState as its JSON form.
void PrintTo(const LauncherState& s, std::ostream* os) { *os << ToJSON(s).dump(); }

namespace {

constexpr std::string_view kRequired = "Patch required before play";
constexpr std::string_view kVerified =
    "Files verified. Login and zoning are only proven when you connect.";

// Adds nothing to AppFixture, whose constructor already publishes a configuration pointing the
// local environment at /local/manifest.json.
class AppPatchTest : public AppFixture {};

TEST_F(AppPatchTest, TheTypicalRunEndsVerifiedAndANewReleaseLocksPlayAgain) {
  // The release is served under /local/, which matches the manifest path that AppFixture
  // publishes.
  release.Serve(*server, "/local/");
  auto app = makeApp();
  // The state stays unconfigured until a client folder is saved for the chosen environment.
  EXPECT_EQ(app->GetLauncherState(),
            (LauncherState{"unconfigured", false, "Select your EverQuest client folder", ""}));
  chooseFolder();
  EXPECT_EQ(app->GetLauncherState(),
            (LauncherState{"unverified", false, std::string(kRequired), ""}));
  // Before any patch the folder counts as unverified, so launching it is refused.
  EXPECT_EQ(app->CheckVerifiedForLaunch("local", client.string()).error().Text(),
            "Patch the client before playing.");

  auto done = patchToEnd(*app);
  EXPECT_EQ(done["verified"], true);
  EXPECT_EQ(done["environment"], "local");
  EXPECT_EQ(done["clientRoot"], client.string());
  EXPECT_EQ(done["placed"].size(), 9u);
  auto names = eventNames();
  // The event right after patch:started must be the first progress report, carrying the same
  // operationId and the downloading phase.
  auto started = std::ranges::find(names, "patch:started");
  ASSERT_NE(started, names.end());
  EXPECT_EQ(*(started + 1), "patch:progress");
  const auto& events = shell->Events();
  const auto& firstProgress = events[started - names.begin() + 1].data;
  EXPECT_EQ(firstProgress["operationId"], events[started - names.begin()].data["operationId"]);
  EXPECT_EQ(firstProgress["phase"], "downloading");

  EXPECT_EQ(app->GetLauncherState(), (LauncherState{"verified", true, std::string(kVerified), ""}));
  EXPECT_TRUE(app->CheckVerifiedForLaunch("local", client.string()));
  // A verification holds only for the environment and folder it was made for, so asking for live
  // with this folder is refused.
  EXPECT_EQ(app->CheckVerifiedForLaunch("live", client.string()).error().Text(),
            "The server or client folder changed since the last check. Patch again.");

  // The project publishes a new release at a new address.
  Release next = Release::WithMandatory("r2");
  next.environment = "local";
  next.Serve(*server, "/local2/");
  publishConfig("/local2/manifest.json");
  // The refreshed configuration points local at a different manifest URL.
  ASSERT_TRUE(app->RefreshConfig());
  auto refused = app->CheckVerifiedForLaunch("local", client.string());
  ASSERT_FALSE(refused);
  // The first check after the new publication reports errNewPatchPublished.
  EXPECT_TRUE(Is(refused.error(), errNewPatchPublished));
  EXPECT_EQ(refused.error().Text(), "A new patch was published. Patching first.");
  // The second check gives the ordinary refusal, so the new-patch message is reported once and
  // then the folder simply counts as unverified.
  EXPECT_EQ(app->CheckVerifiedForLaunch("local", client.string()).error().Text(),
            "Patch the client before playing.");
  EXPECT_EQ(app->GetLauncherState().State, "unverified");
}

// Play is admitted only for a folder that still matches: a file deleted or
// edited after the patch sends the player back to patching.
TEST_F(AppPatchTest, PlayRechecksTheFolderItWasVerifiedFor) {
  release.Serve(*server, "/local/");
  auto app = makeApp();
  chooseFolder();
  // Two kinds of change: one file is deleted, and the contents of the release's last file are
  // replaced.
  const std::vector<std::function<void()>> changes = {
      [&] { std::filesystem::remove(client / "dinput8.dll"); },
      [&] { dir.Write("client/" + release.files.back().path, "edited by the player"); },
  };
  // Each round patches again first, so each change is tested starting from a verified folder.
  for (std::size_t i = 0; i < changes.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(patchToEnd(*app)["verified"], true);
    ASSERT_TRUE(app->CheckVerifiedForLaunch("local", client.string()));
    changes[i]();
    EXPECT_EQ(app->CheckVerifiedForLaunch("local", client.string()).error().Text(),
              "Patch the client before playing.");
    EXPECT_EQ(app->GetLauncherState().State, "unverified");
  }
}

TEST_F(AppPatchTest, AFailedPatchShowsItsFirstFailureOnce) {
  release.Serve(*server, "/local/");
  // One asset answers 404, so the patch finishes without verifying.
  server->Route("/local/files/dinput8.dll", {.status = 404});
  auto app = makeApp();
  chooseFolder();
  auto done = patchToEnd(*app);
  EXPECT_EQ(done["verified"], false);
  ASSERT_FALSE(done["failed"].empty());
  const std::string first = done["failed"][0]["message"];
  EXPECT_EQ(done["failed"][0]["path"], "dinput8.dll");
  EXPECT_EQ(app->GetLauncherState().Message, first);
  // Both checks holding together means the state shows the first failure's message and that
  // message is kRequired.
  EXPECT_EQ(app->GetLauncherState().Message, kRequired);
}

TEST_F(AppPatchTest, OnlyOnePatchRunsAndCancelStopsIt) {
  release.Serve(*server, "/local/");
  std::mutex mu;
  std::condition_variable cv;
  bool applying = false;
  // Stands in for applying the plan: it announces that it has started, then spins until the
  // context is cancelled, and returns an empty report.
  auto hook = [&](const Context& ctx, const patch::Plan&,
                  const patch::EventFunc&) -> Result<patch::Report> {
    {
      std::lock_guard lock(mu);
      applying = true;
    }
    cv.notify_all();
    while (!ctx.Err()) std::this_thread::sleep_for(5ms);
    return patch::Report{};
  };
  auto app = makeApp({AppOptions::WithPatchApplyHook(hook)});
  chooseFolder();
  // Cancelling with nothing running returns false.
  EXPECT_FALSE(app->CancelPatch());
  auto first = app->Patch();
  ASSERT_TRUE(first) << first.error().Text();
  EXPECT_EQ(first->size(), 32u);
  // A second Patch call while the first is running is refused rather than queued.
  auto second = app->Patch();
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().Text(),
            "A patch or an update is already running. Wait until it finishes.");
  {
    std::unique_lock lock(mu);
    // Waits until the hook is running, so the state can be read while the patch is in progress.
    ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return applying; }));
  }
  EXPECT_EQ(app->GetLauncherState(), (LauncherState{"patching", false, "Patch in progress", ""}));
  EXPECT_TRUE(app->CancelPatch());
  // Polls for up to about 5 s, in 10 ms steps, for the cancelled patch to leave the patching
  // state.
  for (int i = 0; i < 500 && app->GetLauncherState().State == "patching"; ++i) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_NE(app->GetLauncherState().State, "patching");
  EXPECT_EQ(std::ranges::count(eventNames(), "patch:started"), 1);
}

TEST_F(AppPatchTest, ThePatchHasEndedWhenItsEndIsAnnounced) {
  release.Serve(*server, "/local/");
  auto app = makeApp();
  chooseFolder();
  std::string stateAtDone;
  // The callback runs as each event is recorded, so reading the state inside it shows what the
  // state was at the moment patch:done was sent.
  shell->onEvent = [&](std::string_view event) {
    if (event == "patch:done") stateAtDone = app->GetLauncherState().State;
  };
  EXPECT_EQ(patchToEnd(*app)["verified"], true);
  // Cleared so the callback, which captures the app by reference, is not called again once the
  // patch is over.
  shell->onEvent = nullptr;
  EXPECT_EQ(stateAtDone, "verified");
}

TEST_F(AppPatchTest, PatchRefusesWhatItCannotStart) {
  release.Serve(*server, "/local/");
  auto app = makeApp();
  // The refusal comes before any folder is chosen.
  EXPECT_EQ(app->Patch().error().Text(),
            "Choose your EverQuest client folder in the Armory first.");
  chooseFolder();
  // The writability check is replaced by one that always fails; the refusal then shows in both
  // Patch and the state.
  auto unwritable = makeApp({AppOptions::WithCheckWritable(
      [](const std::filesystem::path&) -> Status { return Error("The launcher cannot write"); })});
  EXPECT_EQ(unwritable->Patch().error().Text(), "The launcher cannot write");
  EXPECT_EQ(unwritable->GetLauncherState(),
            (LauncherState{"unsupported", false, "The launcher cannot write", ""}));
  EXPECT_EQ(std::ranges::count(eventNames(), "patch:started"), 0);
}

TEST_F(AppPatchTest, AnUnreachableServerFallsBackToTheOfflineCopyOnlyForTheState) {
  release.Serve(*server, "/local/");
  {
    auto app = makeApp();
    chooseFolder();
    EXPECT_EQ(patchToEnd(*app)["verified"], true);
  }
  server.reset();  // the patch server goes away
  // A fresh shell makes WaitForEvents in makeApp wait for this app's own start-up event.
  shell = std::make_shared<RecordingShell>();
  auto app = makeApp();
  // With the server gone, the state comes from the offline copy and says so.
  EXPECT_EQ(app->GetLauncherState(),
            (LauncherState{"verified", true,
                           "Patch server unreachable. Your files match the last release this "
                           "launcher checked.",
                           ""}));
  // Once a file is gone, the offline copy no longer matches, and the state reports that the server
  // cannot be reached.
  std::filesystem::remove(client / "dinput8.dll");
  auto state = app->GetLauncherState();
  EXPECT_EQ(state.State, "unverified");
  EXPECT_EQ(state.Message,
            "Cannot reach the patch server for Carvossa Local. Check your connection and retry.");
  // A patch never uses the offline copy.
  auto done = patchToEnd(*app);
  EXPECT_EQ(done["verified"], false);
  EXPECT_EQ(done["failed"][0]["message"], state.Message);
  // The failure carries no path because it is about the server, not about a file.
  EXPECT_EQ(done["failed"][0]["path"], "");
}

// Once the remembered manifest is older than its age, the state shows what
// the server answers now, never the manifest it answered before.
TEST_F(AppPatchTest, ARememberedManifestNeverOutlivesItsAge) {
  release.Serve(*server, "/local/");
  // A cache age of zero makes every state query fetch the manifest again.
  auto app = makeApp({AppOptions::WithManifestCacheAge(std::chrono::milliseconds(0))});
  chooseFolder();
  ASSERT_EQ(patchToEnd(*app)["verified"], true);
  ASSERT_EQ(app->GetLauncherState().State, "verified");

  const std::string document = release.Document(server->URL("/local/files/"));
  // One answer is a 404 and the other is a document whose schemaVersion is not valid.
  const std::vector<std::pair<std::string, testing::ScriptedResponse>> answers = {
      {"missing", {.status = 404, .body = "not found"}},
      {"not a manifest", {.body = "{\"schemaVersion\": \"garbage\"}"}},
  };
  for (const auto& [name, answer] : answers) {
    SCOPED_TRACE(name);
    server->Route("/local/manifest.json", answer);
    auto state = app->GetLauncherState();
    EXPECT_EQ(state.State, "unverified") << state.Message;
    EXPECT_FALSE(app->CheckVerifiedForLaunch("local", client.string()));
  }
  // Serving the real document again brings the state back to verified.
  server->Route("/local/manifest.json", {.body = document});
  EXPECT_EQ(app->GetLauncherState().State, "verified");
}

TEST_F(AppPatchTest, StatesBeforeAnyPlanning) {
  release.Serve(*server, "/local/");
  // demo is set before makeApp, so the app is built in demo mode; there it reports verified even
  // though no folder is chosen.
  demo = true;
  auto app = makeApp();
  EXPECT_EQ(app->GetLauncherState(),
            (LauncherState{"verified", true, "Client verified (demo mode)", ""}));
  chooseFolder();
  // Removing the game executable makes the folder unsupported.
  std::filesystem::remove(client / "eqgame.exe");
  auto state = app->GetLauncherState();
  EXPECT_EQ(state.State, "unsupported");
  EXPECT_FALSE(state.Message.empty());

  auto loaded = store->Load();
  auto onTest = loaded.settings;
  onTest.Environment = "test";
  // Switches to the test environment with the same folder, which the published configuration does
  // not describe.
  ASSERT_TRUE(store->Save(settings::SetClientRoot(onTest, "test", client.string())));
  // The executable is restored so the folder itself is acceptable and only the missing test
  // configuration is reported.
  dir.Write("client/eqgame.exe", testing::BuildPE({}));
  EXPECT_EQ(app->GetLauncherState(),
            (LauncherState{"unverified", false,
                           "No server configuration published for Rudezuv Test Arena", ""}));
}

TEST_F(AppPatchTest, ATamperedSignatureIsRefusedInTheStateAndThePatch) {
  // The test is skipped when a TLS server cannot run here, and the reason is reported.
  if (const char* why = testing::TlsServer::UnavailableReason()) GTEST_SKIP() << why;
  testing::TestSigner signer;
  testing::TlsServer tls;
  const std::string doc = release.Document(tls.URL("/files/"));
  tls.Route("/local/manifest.json", {.body = doc});
  // The signature is computed over different text, so it cannot match the served document.
  tls.Route("/local/manifest.json.sig", {.body = signer.Sign(doc + "tampered")});
  nlohmann::ordered_json local = {{"enabled", true},
                                  {"host", "127.0.0.1:5999"},
                                  {"manifestUrl", tls.URL("/local/manifest.json") + "?key=secret"}};
  server->Route("/launcher_config.json",
                {.body = nlohmann::ordered_json{{"server", {{"local", local}}}}.dump()});
  // The engine trusts the TLS server's certificate through CAFile.
  auto app = makeApp({AppOptions::WithPatchEngine(patch::Engine{.CAFile = tls.CAFile()})});
  chooseFolder();
  const std::string sentence =
      "The patch manifest failed its signature check, so the launcher refused it.";
  EXPECT_EQ(app->GetLauncherState(),
            (LauncherState{"unverified", false, sentence, tls.URL("/local/manifest.json")}));
  auto done = patchToEnd(*app);
  EXPECT_EQ(done["verified"], false);
  EXPECT_EQ(done["failed"][0]["message"], sentence);
  EXPECT_FALSE(std::filesystem::exists(client / "dinput8.dll"));
  // Resets the release keys so that what this test used does not carry into later tests.
  signing::ResetReleaseKeysForTesting();
}

// A validly signed but older manifest is a replay of a superseded release:
// once a newer one was seen, the state and the patch refuse it. A developer's
// unsigned local server is not held to it.
TEST_F(AppPatchTest, AnOlderSignedReleaseIsRefusedOnceANewerWasSeen) {
  if (const char* why = testing::TlsServer::UnavailableReason()) GTEST_SKIP() << why;
  testing::TestSigner signer;
  testing::TlsServer tls;
  // Serves a copy of the release with the given generatedAt, together with a valid signature over
  // exactly that document.
  const auto publishSigned = [&](const char* generatedAt) {
    Release r = release;
    r.generatedAt = generatedAt;
    const std::string doc = r.Document(tls.URL("/files/"));
    tls.Route("/local/manifest.json", {.body = doc});
    tls.Route("/local/manifest.json.sig", {.body = signer.Sign(doc)});
  };
  // The assets are served by the TLS server under the names manifest::AssetURLName gives them.
  for (const testing::ReleaseFile& f : release.files) {
    tls.Route("/files/" + manifest::AssetURLName(f.path), {.body = f.content});
  }
  nlohmann::ordered_json local = {{"enabled", true},
                                  {"host", "127.0.0.1:5999"},
                                  {"manifestUrl", tls.URL("/local/manifest.json")}};
  server->Route("/launcher_config.json",
                {.body = nlohmann::ordered_json{{"server", {{"local", local}}}}.dump()});
  auto app = makeApp({AppOptions::WithPatchEngine(patch::Engine{.CAFile = tls.CAFile()}),
                      AppOptions::WithManifestCacheAge(std::chrono::seconds(0))});
  chooseFolder();

  publishSigned("2026-12-10T08:00:00Z");
  EXPECT_EQ(app->GetLauncherState().Message, kRequired);
  // Once the newer release has been seen, an older release with a valid signature is refused.
  publishSigned("2026-12-01T12:00:00Z");
  EXPECT_EQ(app->GetLauncherState().Message, kOlderReleaseSentence);
  auto refused = patchToEnd(*app);
  EXPECT_EQ(refused["verified"], false);
  EXPECT_EQ(refused["failed"][0]["message"], kOlderReleaseSentence);
  EXPECT_FALSE(std::filesystem::exists(client / "dinput8.dll")) << "nothing was placed";

  // The newer release is still welcome.
  publishSigned("2026-12-10T08:00:00Z");
  EXPECT_EQ(app->GetLauncherState().Message, kRequired);
  signing::ResetReleaseKeysForTesting();

  // The local server of a developer publishes unsigned releases: older ones pass.
  for (const char* generatedAt : {"2026-12-20T00:00:00Z", "2026-12-02T00:00:00Z"}) {
    Release r = release;
    r.environment = "local";
    r.generatedAt = generatedAt;
    // Served by the plain loopback server under /unsigned/, then published and loaded through
    // RefreshConfig.
    r.Serve(*server, "/unsigned/");
    publishConfig("/unsigned/manifest.json");
    ASSERT_TRUE(app->RefreshConfig());
    EXPECT_EQ(app->GetLauncherState().Message, kRequired) << generatedAt;
  }
}

TEST(UpdateRequirement, ComparesTheBuildWithTheServersMinimum) {
  struct Case {
    std::string stamp, minimum;
    std::optional<std::string> message;
  };
  // "dev" skips the check; v1.2.4 is below 1.3.0 because 2 < 3 in the minor part; surrounding
  // spaces are ignored; an empty minimum asks for nothing; an unreadable stamp is reported with or
  // without a minimum; an unreadable minimum gets its own message.
  const std::vector<Case> cases = {
      {"dev", "9.9.9", std::nullopt},
      {"v1.2.4", "1.3.0", "Launcher update required: 1.3.0 or newer (you have v1.2.4)"},
      {" v1.3.0 ", " 1.3.0 ", std::nullopt},
      {"v1.2.4", "", std::nullopt},
      {"garbage", "", "Launcher version unknown. Download the launcher again from the link."},
      {"garbage", "1.0.0", "Launcher version unknown. Download the launcher again from the link."},
      {"v1.2.4", "one.two",
       "Launcher update required: the server asks for version \"one.two\", which this launcher "
       "cannot read. Download the latest launcher."},
  };
  for (const Case& c : cases) {
    // std::nullopt means the launcher may run without updating.
    EXPECT_EQ(UpdateRequirement(c.stamp, c.minimum), c.message) << c.stamp << " / " << c.minimum;
  }
}

TEST(OfflineManifest, IsCheckedAgainAsIfJustReceived) {
  testing::TempDir dir;
  testing::TestSigner signer;
  const std::string remote = "https://patch.example.invalid/live/manifest.json";
  const std::string doc = Release::WithMandatory().Document("https://patch.example.invalid/f/");
  // Saves a signed copy, recording the URL it came from.
  ASSERT_TRUE(SaveOfflineManifest(dir.Path(), "live", doc, signer.Sign(doc), remote));
  EXPECT_TRUE(ReadOfflineManifest(dir.Path(), "live", remote));
  // A copy saved for one URL is refused for another, even when only the query differs.
  EXPECT_EQ(ReadOfflineManifest(dir.Path(), "live", remote + "?v=2").error().Text(),
            "offline copy is from another manifest URL");
  // Appending one space to the saved document is enough to fail the signature check.
  dir.Write("live.json", doc + " ");
  EXPECT_EQ(ReadOfflineManifest(dir.Path(), "live", remote).error().Text(),
            "The patch manifest failed its signature check, so the launcher refused it.");

  // An unsigned copy replaces the signature of an earlier signed one.
  const std::string local = "http://127.0.0.1:8080/manifest.json";
  // An unsigned save removes the earlier signature file and records the new source URL.
  ASSERT_TRUE(SaveOfflineManifest(dir.Path(), "live", doc, std::nullopt, local));
  EXPECT_FALSE(std::filesystem::exists(dir / "live.json.sig"));
  EXPECT_EQ(dir.Read("live.source"), local);
  EXPECT_TRUE(ReadOfflineManifest(dir.Path(), "live", local));
  signing::ResetReleaseKeysForTesting();
}

}  // namespace
}  // namespace herald::app
