/*
 * Builds self-update addresses from the build's patch host and the target's executable name, and
 * decides which addresses a check or download may use. HERALD_LATEST_URL is read again on each
 * call, so the override and loopback mode follow the current environment.
 */
#include "selfupdate/addresses.h"

#include <fmt/format.h>

#include "base/strings.h"
#include "buildinfo/build_info.h"
#include "platform/env.h"
#include "selfupdate/release_layout.h"
#include "textsafe/textsafe.h"

namespace herald::selfupdate {

std::string MetadataURL() {
  return fmt::format("https://{}{}", buildinfo::PatchHost(), layout::MetadataPath());
}

std::string PinnedReleasePrefix() {
  return fmt::format("https://{}/releases/", buildinfo::PatchHost());
}

std::string pinnedHTTPSURL(std::string_view version, layout::Target target) {
  return fmt::format("{}{}/{}", PinnedReleasePrefix(), version,
                     layout::LayoutOf(target).executableName);
}

std::string loopbackHTTPURL(std::string_view loopbackHost, std::string_view version,
                            layout::Target target) {
  return fmt::format("http://{}/releases/download/{}/{}", loopbackHost, version,
                     layout::LayoutOf(target).executableName);
}

LoopbackMode devLoopbackMode() {
  const std::string raw = platform::Getenv(kLatestURLVariable);
  auto url = ParseURL(TrimSpace(raw));
  if (!url || url->scheme != "http" || !textsafe::HTTPLoopbackHost(url->Hostname())) return {};
  return {.enabled = true, .host = url->host};
}

std::string effectiveURL(std::string_view configured) {
  const std::string_view trimmed = TrimSpace(configured);
  if (trimmed.empty()) return "";
  const std::string raw = platform::Getenv(kLatestURLVariable);
  const std::string_view override = TrimSpace(raw);
  // The override counts only when a configured address exists. An override that fails to parse or
  // is not allowed is ignored, and the configured address is used.
  if (!override.empty()) {
    auto url = ParseURL(override);
    if (url && textsafe::AllowedHTTPURL(&*url)) return std::string(override);
  }
  return std::string(trimmed);
}

bool allowedDownloadURL(const URL& url) {
  if (url.scheme == "https") {
    auto pinned = ParseURL(PinnedReleasePrefix());
    // Only the host with its port is compared, ignoring case. The path is not checked.
    return pinned && EqualFoldASCII(url.host, pinned->host);
  }
  if (url.scheme == "http") {
    const LoopbackMode mode = devLoopbackMode();
    return mode.enabled && textsafe::HTTPLoopbackHost(url.Hostname()) &&
           EqualFoldASCII(url.host, mode.host);
  }
  return false;
}

}  // namespace herald::selfupdate
