// Validation of a merged configuration and the manifest address rule.
#include <fmt/format.h>

#include "base/strings.h"
#include "base/url.h"
#include "config/config.h"
#include "eqhost/eqhost.h"
#include "textsafe/textsafe.h"
#include "version/version.h"

namespace herald::config {
namespace {

bool isDriveLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isSeparator(char c) { return c == '\\' || c == '/'; }

// A feed or page address: empty, or https / loopback http.
herald::Status checkWebAddress(std::string_view name, std::string_view value) {
  // Blank or whitespace-only values count as unset and pass. An address that does not parse gets
  // the same error as one that is not allowed.
  if (TrimSpace(value).empty()) return Ok();
  auto url = ParseURL(value);
  if (url && textsafe::AllowedHTTPURL(&*url)) return Ok();
  return Error(fmt::format("config: {}: must be https except loopback http", name));
}

}  // namespace

// Examples: C:\x and c:/x are absolute, and \\server\share is UNC. C:x, three leading backslashes,
// and anything shorter than three characters are not. Drive letters are ASCII only.
bool IsWindowsAbsPath(std::string_view path) {
  if (path.size() >= 3 && isDriveLetter(path[0]) && path[1] == ':' && isSeparator(path[2])) {
    return true;
  }
  // UNC: two backslashes, then a server name.
  return path.size() >= 3 && path[0] == '\\' && path[1] == '\\' && !isSeparator(path[2]);
}

herald::Status ValidateManifestURL(std::string_view key, std::string_view address) {
  // Only the local section may use file addresses or absolute paths. Live and test must be https,
  // local may also be http, and every parsed web address needs a host.
  const bool local = key == "local";
  if (address.starts_with("file://")) {
    if (!local) return Error("file:// manifest URLs are allowed only for local");
    HERALD_ASSIGN_OR_RETURN(URL url, ParseURL(address));
    // A file address only needs a non-empty path; its host is not checked here.
    if (url.path.empty()) return Error("manifest URL path must not be empty");
    return Ok();
  }
  // A Windows path is recognised before any parsing, so it is judged as a path and not as an
  // address.
  if (IsWindowsAbsPath(address)) {
    if (!local) return Error("absolute local manifest paths are allowed only for local");
    return Ok();
  }
  HERALD_ASSIGN_OR_RETURN(URL url, ParseURL(address));
  if (!local) {
    if (url.scheme != "https") return Error("live and test manifest URLs must be https");
  } else if (url.scheme != "http" && url.scheme != "https") {
    return Error("local manifest URL must be http(s), file://, or an absolute local path");
  }
  if (url.host.empty()) return Error("manifest URL host must not be empty");
  return Ok();
}

herald::Status Config::Validate() const {
  // A blank version is allowed; any other must parse.
  if (auto v = TrimSpace(MinLauncherVersion); !v.empty()) {
    if (auto parsed = version::Parse(v); !parsed) {
      return Error::Wrap("config: minLauncherVersion", parsed.error());
    }
  }
  const std::array<std::pair<std::string_view, const EnvironmentConfig*>, 3> sections = {{
      {"live", &Server.Live},
      {"test", &Server.Test},
      {"local", &Server.Local},
  }};
  // All hosts are checked before any manifest address, and the first failure ends validation, so
  // at most one error is reported.
  for (const auto& [key, env] : sections) {
    if (TrimSpace(env->Host).empty()) continue;
    // The host is written to eqhost.txt as it stands, so it is checked untrimmed.
    if (auto ok = eqhost::ValidateHost(env->Host); !ok) {
      return Error::Wrap(fmt::format("config: server.{}.host", key), ok.error());
    }
  }
  for (const auto& [key, env] : sections) {
    if (TrimSpace(env->ManifestURL).empty()) continue;
    if (auto ok = ValidateManifestURL(key, env->ManifestURL); !ok) {
      return Error::Wrap(fmt::format("config: {}.manifestUrl", key), ok.error());
    }
  }
  HERALD_TRY(checkWebAddress("server.statusApi", Server.StatusAPI));
  HERALD_TRY(checkWebAddress("server.leaderboardApi", Server.LeaderboardAPI));
  HERALD_TRY(checkWebAddress("links.changelogUrl", Links.ChangelogURL));
  return Ok();
}

}  // namespace herald::config
