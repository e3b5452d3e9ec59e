// The player's preferences record. Read this first; the file store that keeps
// it in settings.json lives in settings/store.h.
//
// Every function here is a pure value operation apart from Normalize's two
// file-system queries (making a folder absolute and asking whether it exists),
// so they may run on any thread.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace herald::settings {

// A load found at least one member whose value did not decode. The record
// returned beside it is complete and usable.
inline const Sentinel ErrDegraded{"settings degraded to defaults for invalid fields"};

inline constexpr std::string_view kDefaultTheme = "blood-and-bronze";
inline constexpr std::string_view kDefaultEnvironment = "live";

// The interface themes the launcher knows, the default first.
constexpr std::array<std::string_view, 3> KnownThemes() {
  return {"blood-and-bronze", "gilded-midnight", "gilded-gold-granite"};
}
// The server environment keys, in the order they are always listed.
constexpr std::array<std::string_view, 3> KnownEnvironments() { return {"live", "test", "local"}; }
bool IsKnownTheme(std::string_view theme);
bool IsKnownEnvironment(std::string_view key);

// Bounds that Normalize enforces.
inline constexpr int kMinCountdownSeconds = 5;
inline constexpr int kMaxCountdownSeconds = 30;
inline constexpr int kMaxBoxStaggerOffsetPx = 200;
inline constexpr int kMinDownloadTransfers = 1;
inline constexpr int kMaxDownloadTransfers = 8;
inline constexpr int kMaxDownloadLimitKBps = 10'000'000;
inline constexpr int kMaxWindowSide = 16000;
inline constexpr int kMinWindowWidth = 960;
inline constexpr int kMinWindowHeight = 600;

// The main window's saved placement: screen pixels of the outer frame. When
// maximised, the rectangle is where the window returns when restored.
struct WindowState {
  int X = 0;
  int Y = 0;
  int Width = 0;
  int Height = 0;
  bool Maximised = false;

  bool operator==(const WindowState&) const = default;
};

// The preferences record. A default-constructed record holds the defaults.
struct Settings {
  std::string Theme{kDefaultTheme};
  // The player picked a theme; until then the configuration's default applies.
  bool ThemeChosen = false;
  bool AutoPlayEnabled = false;
  int CountdownSeconds = 15;
  std::string Environment{kDefaultEnvironment};
  bool MinimizeOnLaunch = true;
  // Derived: the client folder of Environment while it names an existing
  // directory, else empty. Read from old files once as a migration source.
  std::string ClientRoot;
  // Environment key -> absolute client folder.
  std::map<std::string, std::string> ClientRoots;
  std::string ActiveProfileID;
  bool BoxStagger = true;
  int BoxStaggerOffsetPx = 40;
  // Payloads a patch fetches at once.
  int DownloadTransfers = 4;
  // The bandwidth limit of a patch's downloads in kB/s (1000 bytes); 0: none.
  int DownloadLimitKBps = 0;
  std::optional<WindowState> Window;

  bool operator==(const Settings&) const = default;
};

// The JSON forms written to settings.json and handed to the interface, with
// members in their fixed order; "clientRoots" is left out when empty and
// "window" when absent.
nlohmann::ordered_json ToJSON(const WindowState& window);
nlohmann::ordered_json ToJSON(const Settings& settings);

// Clamps every value into range, drops unknown themes, environments and map
// keys, makes client folders absolute, migrates a legacy ClientRoot into an
// empty ClientRoots and derives ClientRoot for the selected environment.
Settings Normalize(const Settings& settings);

// Applies the preferences the interface edits to `current`. ThemeChosen turns
// true when `themeChosen` is set or the theme changes, and never back to false
// here. Client folders, the active profile and the window are kept. Normalised.
Settings MergePreferences(const Settings& current, std::string_view theme, bool themeChosen,
                          bool autoPlayEnabled, int countdownSeconds, std::string_view environment,
                          bool minimizeOnLaunch, bool boxStagger, int boxStaggerOffsetPx);

// Applies the download preferences to `current`. Normalised.
Settings MergeDownloadPreferences(const Settings& current, int transfers, int limitKBps);

// A copy of `settings` with `folder` stored for environment `key`, or the
// key's entry removed when the folder is blank. The legacy ClientRoot is
// cleared first so it can never be migrated again. Normalised.
Settings SetClientRoot(const Settings& settings, std::string_view key, std::string_view folder);

// Writes "settings: <error>" to standard error when the error is or wraps
// ErrDegraded; any other error, or success, writes nothing.
void LogDegraded(const Error& err);
void LogDegraded(const Status& status);

}  // namespace herald::settings
