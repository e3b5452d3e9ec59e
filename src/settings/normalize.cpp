// Normalize and the two record edits built on it.
#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

#include "base/strings.h"
#include "base/utf8.h"
#include "platform/file.h"
#include "settings/settings.h"

namespace herald::settings {
namespace {

namespace fs = std::filesystem;

// The absolute, lexically clean form of a folder ("a/../b/" -> "<cwd>/b"), so
// one folder is always stored as the same text; nullopt when the working
// directory cannot be determined.
std::optional<std::string> absoluteFolder(std::string_view folder) {
  // Text that is not UTF-8 is kept as it is, for saving to refuse: turning it
  // into a Windows path would replace the bad bytes and hide the fault.
  for (std::size_t i = 0; i < folder.size();) {
    auto d = utf8::DecodeAt(folder, i);
    if (!d.valid) return std::string(folder);
    i += d.size;
  }
  std::error_code ec;
  fs::path p = fs::absolute(PathFromText(folder), ec);
  if (ec) return std::nullopt;
  return PathText(CleanPath(p));
}

bool isDirectory(const std::string& folder) {
  auto info = platform::Stat(PathFromText(folder));
  return info && info->isDir;
}

std::map<std::string, std::string> normalizeRoots(const Settings& s,
                                                  const std::string& environment) {
  std::map<std::string, std::string> roots;
  for (const auto& [key, folder] : s.ClientRoots) {
    auto trimmed = TrimSpace(folder);
    if (!IsKnownEnvironment(key) || trimmed.empty()) continue;
    if (auto abs = absoluteFolder(trimmed)) roots[key] = *abs;
  }
  // Files from before per-environment folders kept one clientRoot; it seeds
  // the selected environment only while no per-environment entry exists.
  if (auto legacy = TrimSpace(s.ClientRoot); roots.empty() && !legacy.empty()) {
    if (auto abs = absoluteFolder(legacy)) roots[environment] = *abs;
  }
  return roots;
}

std::optional<WindowState> normalizeWindow(const std::optional<WindowState>& window) {
  if (!window) return std::nullopt;
  auto outOfRange = [](int side) { return side < 1 || side > kMaxWindowSide; };
  if (outOfRange(window->Width) || outOfRange(window->Height)) return std::nullopt;
  WindowState out = *window;
  out.Width = std::max(out.Width, kMinWindowWidth);
  out.Height = std::max(out.Height, kMinWindowHeight);
  return out;
}

}  // namespace

Settings Normalize(const Settings& settings) {
  Settings out = settings;
  if (!IsKnownTheme(out.Theme)) out.Theme = kDefaultTheme;
  out.CountdownSeconds =
      std::clamp(out.CountdownSeconds, kMinCountdownSeconds, kMaxCountdownSeconds);
  if (!IsKnownEnvironment(out.Environment)) out.Environment = kDefaultEnvironment;
  out.ClientRoots = normalizeRoots(settings, out.Environment);
  out.ClientRoot.clear();
  if (auto it = out.ClientRoots.find(out.Environment);
      it != out.ClientRoots.end() && isDirectory(it->second)) {
    out.ClientRoot = it->second;
  }
  out.BoxStaggerOffsetPx = std::clamp(out.BoxStaggerOffsetPx, 0, kMaxBoxStaggerOffsetPx);
  out.DownloadTransfers =
      std::clamp(out.DownloadTransfers, kMinDownloadTransfers, kMaxDownloadTransfers);
  out.DownloadLimitKBps = std::clamp(out.DownloadLimitKBps, 0, kMaxDownloadLimitKBps);
  out.Window = normalizeWindow(out.Window);
  return out;
}

Settings MergePreferences(const Settings& current, std::string_view theme, bool themeChosen,
                          bool autoPlayEnabled, int countdownSeconds, std::string_view environment,
                          bool minimizeOnLaunch, bool boxStagger, int boxStaggerOffsetPx) {
  Settings out = current;
  if (themeChosen || theme != current.Theme) out.ThemeChosen = true;
  out.Theme = theme;
  out.AutoPlayEnabled = autoPlayEnabled;
  out.CountdownSeconds = countdownSeconds;
  out.Environment = environment;
  out.MinimizeOnLaunch = minimizeOnLaunch;
  out.BoxStagger = boxStagger;
  out.BoxStaggerOffsetPx = boxStaggerOffsetPx;
  return Normalize(out);
}

Settings MergeDownloadPreferences(const Settings& current, int transfers, int limitKBps) {
  Settings out = current;
  out.DownloadTransfers = transfers;
  out.DownloadLimitKBps = limitKBps;
  return Normalize(out);
}

Settings SetClientRoot(const Settings& settings, std::string_view key, std::string_view folder) {
  Settings out = settings;
  if (TrimSpace(folder).empty()) {
    out.ClientRoots.erase(std::string(key));
  } else {
    out.ClientRoots[std::string(key)] = folder;
  }
  out.ClientRoot.clear();
  return Normalize(out);
}

}  // namespace herald::settings
