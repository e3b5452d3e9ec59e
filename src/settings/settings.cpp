// Known values, the JSON form of the record and the degraded-load notice.
#include "settings/settings.h"

#include <algorithm>
#include <cstdio>

#include <fmt/format.h>

namespace herald::settings {

// Matching is exact and case-sensitive, so "Blood-and-Bronze" or a name with a trailing space
// counts as unknown, and Normalize then falls back to the default theme.
bool IsKnownTheme(std::string_view theme) {
  constexpr auto kThemes = KnownThemes();
  return std::ranges::find(kThemes, theme) != kThemes.end();
}

bool IsKnownEnvironment(std::string_view key) {
  constexpr auto kKeys = KnownEnvironments();
  return std::ranges::find(kKeys, key) != kKeys.end();
}

nlohmann::ordered_json ToJSON(const WindowState& window) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["x"] = window.X;
  out["y"] = window.Y;
  out["width"] = window.Width;
  out["height"] = window.Height;
  out["maximised"] = window.Maximised;
  return out;
}

// ordered_json keeps insertion order, so members come out in the order assigned here; clientRoot
// is always written, even empty, and clientRoots keys follow std::map byte order, e.g. live,
// local, test.
nlohmann::ordered_json ToJSON(const Settings& settings) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["theme"] = settings.Theme;
  out["themeChosen"] = settings.ThemeChosen;
  out["autoPlayEnabled"] = settings.AutoPlayEnabled;
  out["countdownSeconds"] = settings.CountdownSeconds;
  out["environment"] = settings.Environment;
  out["minimizeOnLaunch"] = settings.MinimizeOnLaunch;
  out["clientRoot"] = settings.ClientRoot;
  if (!settings.ClientRoots.empty()) {
    auto& roots = out["clientRoots"] = nlohmann::ordered_json::object();
    for (const auto& [key, folder] : settings.ClientRoots) roots[key] = folder;
  }
  out["activeProfileId"] = settings.ActiveProfileID;
  out["boxStagger"] = settings.BoxStagger;
  out["boxStaggerOffsetPx"] = settings.BoxStaggerOffsetPx;
  out["downloadTransfers"] = settings.DownloadTransfers;
  out["downloadLimitKBps"] = settings.DownloadLimitKBps;
  if (settings.Window) out["window"] = ToJSON(*settings.Window);
  return out;
}

// Flushed at once so the notice is not left waiting in a buffer.
void LogDegraded(const Error& err) {
  if (!Is(err, ErrDegraded)) return;
  fmt::print(stderr, "settings: {}\n", err.Text());
  std::fflush(stderr);
}

// A successful status carries no error; a hard error is passed on but prints nothing, since only
// ErrDegraded passes the check above.
void LogDegraded(const Status& status) {
  if (!status) LogDegraded(status.error());
}

}  // namespace herald::settings
