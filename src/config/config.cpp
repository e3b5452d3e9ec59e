// The built-in defaults, the JSON forms and the environment queries.
#include "config/config.h"

#include "base/strings.h"
#include "buildinfo/build_info.h"
#include "eqhost/eqhost.h"

namespace herald::config {

using nlohmann::ordered_json;

namespace {

// Microsoft's public download page of the DirectX End-User Runtime.
constexpr std::string_view kDirectXInstallerURL =
    "https://www.microsoft.com/en-us/download/details.aspx?id=35";

// The single entry of Defaults().Tips.
constexpr std::string_view kDefaultTip =
    "Quad-class builds allow masteries across martial, arcane, divine, and subterfuge paths.";

// A section with only its display name set; every other field keeps the EnvironmentConfig default.
EnvironmentConfig section(std::string_view name) {
  EnvironmentConfig env;
  env.Name = std::string(name);
  return env;
}

// Live and test are the environments that must also publish a valid login host before Configured
// accepts them.
bool isLiveOrTest(std::string_view key) { return key == "live" || key == "test"; }

}  // namespace

// Live and test receive names but no host or manifest address here, so until those are supplied
// ManifestPublished is false for them; local is given loopback addresses.
Config Defaults() {
  Config c;
  c.Version = "1.0.0";
  c.MinLauncherVersion = "1.0.0";
  c.LauncherTitle = "The Gilded Herald";
  c.DefaultTheme = "blood-and-bronze";
  c.AvailableThemes = {"blood-and-bronze", "gilded-midnight", "gilded-gold-granite"};
  c.AutoPlay = {.Enabled = false, .DefaultCountdownSeconds = 15};
  c.Server.Live = section("Gilded Live Arena");
  c.Server.Test = section("Rudezuv Test Arena");
  c.Server.Local = section("Local Development Server");
  c.Server.Local.Host = "127.0.0.1:5999";
  c.Server.Local.ServerSelect = "Local Development Server";
  c.Server.Local.ManifestURL = "http://127.0.0.1:8080/manifest_local.json";
  // Taken from the build stamp rather than written here.
  c.Links.Website = std::string(buildinfo::WebsiteURL());
  c.Links.DirectXInstallerURL = std::string(kDirectXInstallerURL);
  c.Tips = {std::string(kDefaultTip)};
  return c;
}

// ordered_json keeps insertion order, so the members are emitted in exactly this sequence.
ordered_json ToJSON(const EnvironmentConfig& env) {
  ordered_json out = ordered_json::object();
  out["enabled"] = env.Enabled;
  out["name"] = env.Name;
  out["host"] = env.Host;
  out["serverSelect"] = env.ServerSelect;
  out["manifestUrl"] = env.ManifestURL;
  return out;
}

ordered_json ToJSON(const Config& c) {
  ordered_json out = ordered_json::object();
  out["version"] = c.Version;
  out["minLauncherVersion"] = c.MinLauncherVersion;
  out["launcherTitle"] = c.LauncherTitle;
  out["defaultTheme"] = c.DefaultTheme;
  out["availableThemes"] = c.AvailableThemes;
  out["launcherDownloadUrl"] = c.LauncherDownloadURL;
  out["autoPlay"] = ordered_json::object();
  out["autoPlay"]["enabled"] = c.AutoPlay.Enabled;
  out["autoPlay"]["defaultCountdownSeconds"] = c.AutoPlay.DefaultCountdownSeconds;
  // The reference binds to the member just created, which the following lines fill in place.
  auto& server = out["server"] = ordered_json::object();
  server["statusApi"] = c.Server.StatusAPI;
  server["leaderboardApi"] = c.Server.LeaderboardAPI;
  server["live"] = ToJSON(c.Server.Live);
  server["test"] = ToJSON(c.Server.Test);
  server["local"] = ToJSON(c.Server.Local);
  auto& links = out["links"] = ordered_json::object();
  links["website"] = c.Links.Website;
  links["discord"] = c.Links.Discord;
  links["changelogUrl"] = c.Links.ChangelogURL;
  links["registerUrl"] = c.Links.RegisterURL;
  links["directXInstallerUrl"] = c.Links.DirectXInstallerURL;
  out["tips"] = c.Tips;
  return out;
}

ordered_json ToJSON(const Environment& env) {
  ordered_json out = ordered_json::object();
  out["key"] = env.Key;
  out["name"] = env.Name;
  out["host"] = env.Host;
  out["manifestUrl"] = env.ManifestURL;
  out["configured"] = env.Configured;
  return out;
}

ordered_json ToJSON(const Status& status) {
  ordered_json out = ordered_json::object();
  out["source"] = status.Source;
  // Empty time stamps are left out rather than sent as empty strings; message and err are always
  // present.
  if (!status.FetchedAt.empty()) out["fetchedAt"] = status.FetchedAt;
  if (!status.CachedAt.empty()) out["cachedAt"] = status.CachedAt;
  out["message"] = status.Message;
  out["err"] = status.Err;
  return out;
}

// Returns a copy of the section; an unknown key yields nullopt, which the queries below read as
// not published and not configured.
std::optional<EnvironmentConfig> Config::EnvironmentByKey(std::string_view key) const {
  if (key == "live") return Server.Live;
  if (key == "test") return Server.Test;
  if (key == "local") return Server.Local;
  return std::nullopt;
}

std::string Config::DisplayName(std::string_view key) const {
  auto env = EnvironmentByKey(key);
  // Falls back to the key itself, so DisplayName("beta") returns "beta", and so does a known
  // section whose Name is empty.
  return env && !env->Name.empty() ? env->Name : std::string(key);
}

bool Config::ManifestPublished(std::string_view key) const {
  auto env = EnvironmentByKey(key);
  // A whitespace-only address counts as unpublished.
  return env && !TrimSpace(env->ManifestURL).empty();
}

bool Config::LoginHostPublished(std::string_view key) const {
  // Only live and test need a login host; local and unknown keys pass. This guard is what lets env
  // be dereferenced below, because live and test always map to a section.
  if (!isLiveOrTest(key)) return true;
  auto env = EnvironmentByKey(key);
  auto host = TrimSpace(env->Host);
  // The host must be both non-blank and accepted by ValidateHost.
  return !host.empty() && eqhost::ValidateHost(host).has_value();
}

bool Config::Configured(std::string_view key) const {
  auto env = EnvironmentByKey(key);
  if (!env) return false;
  // Only local consults Enabled; live and test never do.
  if (key == "local" && !env->Enabled) return false;
  if (!ManifestPublished(key)) return false;
  // For example, an enabled local section with a manifest address is configured without any host
  // check.
  return isLiveOrTest(key) ? LoginHostPublished(key) : true;
}

}  // namespace herald::config
