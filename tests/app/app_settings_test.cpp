// The preference operations as the interface calls them.
#include <gtest/gtest.h>

#include "app/app.h"
#include "app/app_options.h"
#include "support/temp_dir.h"

namespace herald::app {
namespace {

class AppSettingsTest : public ::testing::Test {
 protected:
  // Only ExeDir is set, and the exe folder is created empty, so the app starts from its built-in
  // configuration on a fresh settings folder; each call makes a new app.
  std::unique_ptr<App> makeApp() {
    // No remote layer and no files: the built-in configuration.
    config::Loader loader;
    loader.ExeDir = dir / "exe";
    auto exe = [this]() -> Result<std::filesystem::path> { return dir / "exe" / "launcher"; };
    std::filesystem::create_directories(dir / "exe");
    return App::NewAppWithDeps(std::make_shared<settings::Store>(dir / "settings"), false, exe,
                               nullptr, {AppOptions::WithConfigLoader(loader)});
  }

  testing::TempDir dir;
};

TEST_F(AppSettingsTest, LocalEnvironmentWithoutDeveloperModeBecomesLive) {
  // A stored "local" is turned into "live" on read, and the file is rewritten with it.
  dir.Write("settings/settings.json", R"({"environment": "local", "theme": "gilded-midnight"})");
  auto app = makeApp();
  auto s = app->GetSettings();
  ASSERT_TRUE(s.has_value()) << s.error().Text();
  EXPECT_EQ(s->Environment, "live");
  EXPECT_NE(dir.Read("settings/settings.json").find(R"("environment": "live")"), std::string::npos);

  // With exe/local.json present and these arguments, a saved "local" is kept.
  dir.Write("exe/local.json", "{}");
  ASSERT_TRUE(app->SavePreferences("gilded-midnight", false, false, 15, "local", true, true, 40)
                  .has_value());
  EXPECT_EQ(app->GetSettings()->Environment, "local") << "developer mode keeps local";
}

TEST_F(AppSettingsTest, DegradedAndUnreadableFilesAreReportedAndNeverOverwritten) {
  // A field of the wrong type makes the file degraded rather than unreadable.
  const std::string degraded = R"({"countdownSeconds": "ten", "theme": "gilded-midnight"})";
  dir.Write("settings/settings.json", degraded);
  auto app = makeApp();
  auto s = app->GetSettings();
  ASSERT_FALSE(s.has_value());
  EXPECT_TRUE(Is(s.error(), settings::ErrDegraded));
  // Saving over a degraded file is refused with the same error, and the file stays byte for byte
  // as written.
  auto saved = app->SavePreferences("blood-and-bronze", true, false, 15, "live", true, true, 40);
  ASSERT_FALSE(saved.has_value());
  EXPECT_TRUE(Is(saved.error(), settings::ErrDegraded));
  EXPECT_EQ(dir.Read("settings/settings.json"), degraded);

  // A file that is not JSON is refused too and is likewise left untouched.
  dir.Write("settings/settings.json", "not json");
  EXPECT_FALSE(app->GetSettings().has_value());
  EXPECT_FALSE(app->SavePreferences("blood-and-bronze", true, false, 15, "live", true, true, 40)
                   .has_value());
  EXPECT_EQ(dir.Read("settings/settings.json"), "not json");
}

TEST_F(AppSettingsTest, ConfigurationThemeAppliesUntilThePlayerChooses) {
  // defaultTheme from the configuration beside the executable gives the theme while none is
  // chosen.
  dir.Write("exe/launcher_config.json", R"({"defaultTheme": "gilded-gold-granite"})");
  auto app = makeApp();
  EXPECT_EQ(app->GetSettings()->Theme, "gilded-gold-granite");
  ASSERT_TRUE(app->SavePreferences("gilded-midnight", false, false, 15, "live", true, true, 40)
                  .has_value());
  auto s = app->GetSettings();
  EXPECT_EQ(s->Theme, "gilded-midnight");
  // Saving marks the theme as chosen, so the configuration default no longer applies.
  EXPECT_TRUE(s->ThemeChosen);
}

}  // namespace
}  // namespace herald::app
