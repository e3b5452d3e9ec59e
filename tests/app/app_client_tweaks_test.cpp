/*
 * Tests the client tweaks of an App: the 4GB LAA flag of eqgame.exe with a backup to restore, the
 * DX9 status read from the Windows directory, and reading and applying eqclient.ini settings. A
 * fixture finder lets each test report eqgame.exe processes outside the launcher, which must block
 * every change but no read. Counted clientini:updated events show whether an apply announced a
 * change, and the bridge binding table shows the same calls through JSON.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/bindings.h"
#include "app_fixture.h"
#include "base/strings.h"
#include "bridge/binding_table.h"
#include "client/client.h"
#include "ini/client_settings.h"

namespace herald::app {
namespace {

// A sample with a UTF-8 byte-order mark, CRLF endings, spaces around one equals sign and a
// trailing ; comment, so a write can be checked to keep everything else byte for byte.
constexpr std::string_view kIni =
    "\xEF\xBB\xBF[Options]\r\n"
    "MaxFPS = 60\r\n"
    "MaxBGFPS=20\r\n"
    "ClipPlane=30 ; far\r\n"
    "ActorClipPlane=25\r\n"
    "[Defaults]\r\n"
    "SpellParticleDensity=0.500000\r\n"
    "EnvironmentParticleDensity=1.000000\r\n"
    "ActorParticleDensity=0.250000\r\n";

class AppClientTweaksTest : public AppFixture {
 protected:
  // An App whose process finder answers `outside` (eqgame.exe processes the
  // launcher did not start).
  std::unique_ptr<App> makeTweaksApp() {
    return makeApp({AppOptions::WithEqgameFinder(
        [this]() -> Result<std::vector<std::int64_t>> { return outside; })});
  }
  // Read from disk so tests compare the whole file.
  std::string exeBytes() const { return dir.Read("client/eqgame.exe"); }
  // Counts the clientini:updated events the shell has received.
  std::size_t iniEvents() const {
    std::size_t n = 0;
    for (const auto& e : shell->Events()) n += e.name == "clientini:updated";
    return n;
  }

  std::vector<std::int64_t> outside;
};

TEST_F(AppClientTweaksTest, TogglingLAAKeepsTheClientSupportedAndRestoreBringsBackTheBytes) {
  auto app = makeTweaksApp();
  chooseFolder();
  const std::string original = exeBytes();
  // The masked digest from before any toggle must match after enabling, so the flag does not
  // change how the client is identified.
  const std::string digest = app->GetClientInfo().value().ExeMaskedSHA256;

  EXPECT_EQ(app->GetLAAStatus().value(), false);
  ASSERT_TRUE(app->EnableLAA());
  EXPECT_EQ(app->GetLAAStatus().value(), true);
  auto info = app->GetClientInfo();
  ASSERT_TRUE(info) << info.error().Text();
  EXPECT_EQ(info->ExeMaskedSHA256, digest);
  ASSERT_TRUE(app->DisableLAA());
  ASSERT_TRUE(app->EnableLAA());
  // After several toggles, restore brings back the original bytes and the backup still holds the
  // bytes from before the first toggle.
  ASSERT_TRUE(app->RestoreLAABackup());
  EXPECT_EQ(exeBytes(), original);
  EXPECT_EQ(dir.Read("client/eqgame.exe.herald-backup"), original);
}

TEST_F(AppClientTweaksTest, ChangesAreRefusedWhileAClientRuns) {
  auto app = makeTweaksApp();
  chooseFolder();
  dir.Write("client/eqclient.ini", kIni);
  outside = {4242};
  const std::string original = exeBytes();
  // Member pointers run all three LAA writers through the same check and message.
  for (auto change : {&App::EnableLAA, &App::DisableLAA, &App::RestoreLAABackup}) {
    auto st = (app.get()->*change)();
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Text(), "Close every EverQuest client before changing 4GB LAA.");
  }
  EXPECT_EQ(exeBytes(), original);
  EXPECT_EQ(app->GetLAAStatus().value(), false) << "reading needs no gate";

  auto settings = app->GetClientIniSettings().value();
  ASSERT_TRUE(app->ApplyClientIniSettings(settings)) << "nothing to change: no gate";
  settings.MaxFPS = 90;
  auto st = app->ApplyClientIniSettings(settings);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "Close every EverQuest client before changing eqclient.ini.");
  // The refused apply left the ini untouched and sent no update event.
  EXPECT_EQ(dir.Read("client/eqclient.ini"), kIni);
  EXPECT_EQ(iniEvents(), 0u);
}

TEST_F(AppClientTweaksTest, LAAErrorsReachTheCaller) {
  auto app = makeTweaksApp();
  // With no folder chosen, all three writers and the status read give the same message.
  for (auto st : {app->EnableLAA(), app->DisableLAA(), app->RestoreLAABackup()}) {
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Text(), "Choose your EverQuest client folder in the Armory first.");
  }
  EXPECT_EQ(app->GetLAAStatus().error().Text(),
            "Choose your EverQuest client folder in the Armory first.");

  chooseFolder();
  // With a folder but no backup yet, restore fails with a message that begins this way and goes on
  // with the reason.
  auto restore = app->RestoreLAABackup();
  ASSERT_FALSE(restore);
  EXPECT_TRUE(
      restore.error().Text().starts_with("There is no readable 4GB LAA backup to restore: "))
      << restore.error().Text();

  // A 64-bit PE in place of eqgame.exe: the status read and both toggles refuse it.
  dir.Write("client/eqgame.exe", testing::BuildPE({.format = testing::PEFormat::kPE32PlusAMD64}));
  EXPECT_EQ(app->GetLAAStatus().error().Text(),
            "eqgame.exe is not a 32-bit Windows program, so 4GB LAA does not apply to it.");
  EXPECT_EQ(app->EnableLAA().error().Text(),
            "eqgame.exe is not a 32-bit Windows program, so 4GB LAA does not apply to it.");
  EXPECT_EQ(app->DisableLAA().error().Text(),
            "eqgame.exe is not a 32-bit Windows program, so 4GB LAA does not apply to it.");
}

TEST_F(AppClientTweaksTest, DX9StatusLooksInTheWindowsDirectory) {
  auto app = makeTweaksApp();
  // WINDIR points into the test directory; only d3dx9_35.dll there gives false, and the status
  // turns true once d3dx9_43.dll is present.
  testing::ScopedEnv windir("WINDIR", PathText(dir / "windows").c_str());
  dir.Write("windows/SysWOW64/d3dx9_35.dll", "MZ");
  EXPECT_EQ(app->GetDX9Status().value(), false);
  dir.Write("windows/SysWOW64/d3dx9_43.dll", "MZ");
  EXPECT_EQ(app->GetDX9Status().value(), true);
}

TEST_F(AppClientTweaksTest, UnavailableIniSettingsSayWhy) {
  auto app = makeTweaksApp();
  // The cases run in order on one App and build on each other: the ini cases rely on the folder
  // chosen by the second case.
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string reason;
  } cases[] = {
      {"no client folder", [] {}, "Choose your client folder first."},
      {"no eqclient.ini", [this] { chooseFolder(); },
       "Run the game once so it creates eqclient.ini, then come back."},
      {"UTF-16", [this] { dir.Write("client/eqclient.ini", std::string_view("\xFF\xFE[\0", 4)); },
       "eqclient.ini is not saved as plain text. Save it again as plain text, or delete it and run "
       "the game once."},
      {"a zero byte", [this] { dir.Write("client/eqclient.ini", std::string_view("[O]\0", 4)); },
       "eqclient.ini is not saved as plain text. Save it again as plain text, or delete it and run "
       "the game once."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    auto settings = app->GetClientIniSettings();
    // A missing or unreadable ini is no error: the call succeeds and Available with Reason
    // explain.
    ASSERT_TRUE(settings) << settings.error().Text();
    EXPECT_FALSE(settings->Available);
    EXPECT_EQ(settings->Reason, c.reason);
  }
}

TEST_F(AppClientTweaksTest, ApplyingIniSettingsWritesOnlyValidChanges) {
  auto app = makeTweaksApp();
  chooseFolder();
  dir.Write("client/eqclient.ini", kIni);
  auto read = app->GetClientIniSettings();
  ASSERT_TRUE(read) << read.error().Text();
  EXPECT_TRUE(read->Available);
  // The read reports ClipPlane as missing and finds no backup yet.
  EXPECT_EQ(read->Missing, std::vector<std::string>{"ClipPlane"});
  EXPECT_FALSE(read->BackupExists);

  ini::ClientIniSettings invalid = *read;
  invalid.ActorClipPlane = 50;
  invalid.MaxFPS = 241;
  // One valid and one out-of-range field: the whole apply is refused with the range message, and
  // the valid ActorClipPlane change is not written either.
  EXPECT_EQ(app->ApplyClientIniSettings(invalid).error().Text(),
            "MaxFPS must be between 30 and 240");
  EXPECT_EQ(dir.Read("client/eqclient.ini"), kIni) << "nothing is written";

  ini::ClientIniSettings same = *read;
  // 0.5 equals the stored 0.500000, so the apply counts as no change and sends no event.
  same.SpellParticleDensity = 0.5;
  ASSERT_TRUE(app->ApplyClientIniSettings(same));
  EXPECT_EQ(iniEvents(), 0u) << "nothing changed, nothing sent";

  ini::ClientIniSettings changed = *read;
  changed.MaxFPS = 144;
  changed.SpellParticleDensity = 0.25;
  changed.ClipPlane = 90;  // listed as missing: never written
  ASSERT_TRUE(app->ApplyClientIniSettings(changed));
  std::string want(kIni);
  // Only the two changed values differ from the original; the spacing around MaxFPS and the CRLF
  // endings stay.
  want = ReplaceAll(want, "MaxFPS = 60\r\n", "MaxFPS = 144\r\n");
  want = ReplaceAll(want, "SpellParticleDensity=0.500000", "SpellParticleDensity=0.250000");
  EXPECT_EQ(dir.Read("client/eqclient.ini"), want);
  // The first real write keeps the original file as the backup.
  EXPECT_EQ(dir.Read("client/eqclient.ini.herald-backup"), kIni);
  EXPECT_EQ(iniEvents(), 1u);
  EXPECT_TRUE(app->GetClientIniSettings()->BackupExists);
}

TEST_F(AppClientTweaksTest, TheBindingsTakeAndGiveTheJSONRecord) {
  auto app = makeTweaksApp();
  chooseFolder();
  dir.Write("client/eqclient.ini", kIni);
  bridge::BindingTable table;
  RegisterBindings(*app, table);
  // Invoke takes its arguments as a JSON array; the record's keys are camelCase, such as maxFPS.
  auto got = table.Invoke("GetClientIniSettings", nlohmann::ordered_json::array());
  ASSERT_TRUE(got) << got.error().Text();
  EXPECT_EQ((*got)["maxFPS"], 60);
  EXPECT_EQ((*got)["duplicates"], nlohmann::ordered_json::array());
  (*got)["maxFPS"] = 75;
  auto applied = table.Invoke("ApplyClientIniSettings", nlohmann::ordered_json::array({*got}));
  ASSERT_TRUE(applied) << applied.error().Text();
  EXPECT_EQ(app->GetClientIniSettings()->MaxFPS, 75);
  // A string where maxFPS needs a number makes the binding fail.
  EXPECT_FALSE(
      table.Invoke("ApplyClientIniSettings", nlohmann::ordered_json::array({{{"maxFPS", "75"}}})));
  auto laa = table.Invoke("GetLAAStatus", nlohmann::ordered_json::array());
  ASSERT_TRUE(laa) << laa.error().Text();
  EXPECT_EQ(*laa, false);
}

}  // namespace
}  // namespace herald::app
