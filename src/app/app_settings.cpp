// The preference operations bound to the interface.
#include "app/app.h"

namespace herald::app {

Result<settings::Settings> App::GetSettings() {
  std::lock_guard lock(settingsMu_);
  settings::LoadResult loaded = settings_->Load();
  if (!loaded.status) settings::LogDegraded(loaded.status.error());
  if (!loaded.Usable()) return loaded.status.error();
  settings::Settings s = std::move(loaded.settings);

  if (s.Environment == "local" && !IsDevMode()) {
    s.Environment = "live";
    if (auto saved = settings_->Save(s); !saved) return saved.error();
  }
  if (!s.ThemeChosen) {
    std::string theme = getMergedConfig().DefaultTheme;
    if (settings::IsKnownTheme(theme)) s.Theme = theme;
  }
  s = settings::Normalize(s);
  // Settings never wait on the profile store: while it cannot be opened the
  // answer shows no active profile (the Armory shows the store's problem),
  // and the saved choice comes back once it opens again.
  auto profiles = loadProfilesDocument();
  if (!profiles) {
    s.ActiveProfileID.clear();
  } else if (!s.ActiveProfileID.empty() && profiles->Find(s.ActiveProfileID) == nullptr) {
    // A choice that names a profile no longer stored is forgotten.
    s.ActiveProfileID.clear();
    if (auto saved = settings_->Save(s); !saved) return saved.error();
  }
  if (!loaded.status) return loaded.status.error();
  return s;
}

Status App::SavePreferences(const std::string& theme, bool themeChosen, bool autoPlayEnabled,
                            int countdownSeconds, const std::string& environment,
                            bool minimizeOnLaunch, bool boxStagger, int boxStaggerOffsetPx) {
  std::lock_guard lock(settingsMu_);
  settings::LoadResult loaded = settings_->Load();
  if (!loaded.status) return loaded.status.error();
  settings::Settings merged = settings::MergePreferences(
      loaded.settings, theme, themeChosen, autoPlayEnabled, countdownSeconds, environment,
      minimizeOnLaunch, boxStagger, boxStaggerOffsetPx);
  const bool envChanged = merged.Environment != loaded.settings.Environment;
  if (envChanged || merged.ClientRoot != loaded.settings.ClientRoot) {
    cancelActivePatch();
    if (envChanged) clearVerification();
  }
  return settings_->Save(merged);
}

Status App::SaveDownloadPreferences(int transfers, int limitKBps) {
  std::lock_guard lock(settingsMu_);
  settings::LoadResult loaded = settings_->Load();
  if (!loaded.status) return loaded.status.error();
  return settings_->Save(settings::MergeDownloadPreferences(loaded.settings, transfers, limitKBps));
}

}  // namespace herald::app
