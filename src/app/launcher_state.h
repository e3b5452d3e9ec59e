// What the launcher may do now: patch, play, or neither, and why.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.h"

namespace herald::app {

struct LauncherState {
  std::string State;  // "patching", "update-required", "unconfigured", "unsupported",
                      // "unverified" or "verified"
  bool Verified = false;
  std::string Message;
  std::string Detail;  // only manifest loading and planning failures fill it

  bool operator==(const LauncherState&) const = default;
};

nlohmann::ordered_json ToJSON(const LauncherState& s);

inline const Sentinel errLauncherUpdateRequired{"launcher update required"};
inline const Sentinel errNewPatchPublished{"A new patch was published. Patching first."};

// Why build `stamp` may not be used with a server that asks for
// `minLauncherVersion` (both trimmed here), or nullopt when it may. A
// development build is never refused.
std::optional<std::string> UpdateRequirement(std::string_view stamp,
                                             std::string_view minLauncherVersion);

// The "unverified" state for a failure to load a manifest or to plan: its
// player sentence and technical detail.
LauncherState launcherStateFromManifestErr(const Error& err);

}  // namespace herald::app
