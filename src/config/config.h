// The launcher configuration: which server environments exist and where their
// manifests, status feeds and web pages are. Read this first; the layered
// loader is in config/loader.h and the remote fetcher in config/remote.h.
//
// Every function here is a pure value operation, safe on any thread.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace herald::config {

// The environment keys, in the order they are always listed.
constexpr std::array<std::string_view, 3> EnvironmentKeys() { return {"live", "test", "local"}; }

// The file name of every local configuration layer.
inline constexpr std::string_view kConfigFileName = "launcher_config.json";

// Most characters a configuration tip keeps, and most tips kept.
inline constexpr int kMaxTipChars = 200;
inline constexpr std::size_t kMaxTips = 20;

// One server environment's section under "server".
struct EnvironmentConfig {
  bool Enabled = false;
  std::string Name;
  // The login host ("host:5999") written to eqhost.txt.
  std::string Host;
  // A server name offered to the interface; not passed to the game client.
  std::string ServerSelect;
  // Where the environment's patch manifest is.
  std::string ManifestURL;

  bool operator==(const EnvironmentConfig&) const = default;
};

struct AutoPlay {
  bool Enabled = false;
  int DefaultCountdownSeconds = 15;

  bool operator==(const AutoPlay&) const = default;
};

struct Links {
  std::string Website;
  std::string Discord;
  std::string ChangelogURL;
  std::string RegisterURL;
  std::string DirectXInstallerURL;

  bool operator==(const Links&) const = default;
};

struct ServerConfig {
  std::string StatusAPI;
  std::string LeaderboardAPI;
  EnvironmentConfig Live;
  EnvironmentConfig Test;
  EnvironmentConfig Local;

  bool operator==(const ServerConfig&) const = default;
};

// The merged launcher configuration. A default-constructed value is all
// empty; Defaults() gives the built-in configuration.
struct Config {
  std::string Version;
  std::string MinLauncherVersion;
  std::string LauncherTitle;
  std::string DefaultTheme;
  std::vector<std::string> AvailableThemes;
  std::string LauncherDownloadURL;
  config::AutoPlay AutoPlay;
  ServerConfig Server;
  config::Links Links;
  std::vector<std::string> Tips;

  bool operator==(const Config&) const = default;

  // Checks the rules below in order and returns the first failure:
  // "config: minLauncherVersion: %w" (version parse error),
  // "config: server.<key>.host: %w" (login host error),
  // "config: <key>.manifestUrl: %w" (manifest address rule), and
  // "config: <name>: must be https except loopback http" for
  // server.statusApi, server.leaderboardApi and links.changelogUrl.
  // Empty (after trimming) values pass every rule.
  herald::Status Validate() const;

  // The section of "live", "test" or "local"; nullopt for any other key.
  std::optional<EnvironmentConfig> EnvironmentByKey(std::string_view key) const;
  // The environment's name as the player reads it: the section's name, else
  // the key itself.
  std::string DisplayName(std::string_view key) const;
  // Whether the key is one of the three and its manifest address, trimmed,
  // is not empty.
  bool ManifestPublished(std::string_view key) const;
  // For "live" and "test": the trimmed host is not empty and is a valid login
  // host. True for every other key.
  bool LoginHostPublished(std::string_view key) const;
  // Whether the environment can be played: a known key, "local" only while
  // enabled, a published manifest, and for "live"/"test" a published login
  // host. The enabled flags of live and test play no part.
  bool Configured(std::string_view key) const;
};

// An environment as listed for the interface.
struct Environment {
  std::string Key;
  std::string Name;
  std::string Host;
  std::string ManifestURL;
  bool Configured = false;

  bool operator==(const Environment&) const = default;
};

// Where a loaded configuration came from.
struct Status {
  // "default", "remote", "cache" or "local".
  std::string Source = "default";
  // RFC 3339 UTC times; empty when unset.
  std::string FetchedAt;
  std::string CachedAt;
  // A note for the player; may be empty.
  std::string Message;
  // A short description of what went wrong; may be empty.
  std::string Err;

  bool operator==(const Status&) const = default;
};

// The built-in configuration: nothing is playable until a layer publishes
// hosts and manifests.
Config Defaults();

// The JSON forms, with the documented member names in their fixed order.
// Status leaves out fetchedAt and cachedAt when empty.
nlohmann::ordered_json ToJSON(const Config& config);
nlohmann::ordered_json ToJSON(const EnvironmentConfig& env);
nlohmann::ordered_json ToJSON(const Environment& env);
nlohmann::ordered_json ToJSON(const Status& status);

// Each tip sanitised (kMaxTipChars characters) and trimmed; empty results are
// dropped and at most the first kMaxTips kept tips are returned.
std::vector<std::string> SanitizeTips(const std::vector<std::string>& tips);
// Sanitises every text the interface shows (title, version, themes, the
// environments' names, the tips); addresses and hosts are validated instead.
void SanitizeDisplayTexts(Config& config);

// The manifest address rule for one environment key and the untrimmed
// address: file:// and absolute Windows paths only for "local", https (with a
// host) for live and test, http(s) for local. Errors carry no prefix.
herald::Status ValidateManifestURL(std::string_view key, std::string_view address);

// Whether `path` is an absolute Windows path ("C:\..." or "C:/...", or a UNC
// path "\\server\share"), recognised textually on every platform.
bool IsWindowsAbsPath(std::string_view path);

}  // namespace herald::config
