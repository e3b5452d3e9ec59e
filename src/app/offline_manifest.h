// The offline copies of the manifests: the last document received for each
// environment, kept in the per-user "manifests" folder so the launcher state
// can still be judged when the patch server is unreachable.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "manifest/manifest.h"

namespace herald::app {

// Saves "<env>.json", "<env>.json.sig" (deleted when `signature` is absent)
// and "<env>.source" atomically, in this order; the first failure stops it.
Status SaveOfflineManifest(const std::filesystem::path& dir, std::string_view env,
                           std::string_view document, const std::optional<std::string>& signature,
                           std::string_view source);

// The copy for `env`, checked again as if it had just been received: it must
// come from exactly `source`, its signature must verify and the document must
// parse and validate. Errors: the read failure, "offline copy is from
// another manifest URL", or the check's ManifestError.
Result<manifest::Manifest> ReadOfflineManifest(const std::filesystem::path& dir,
                                               std::string_view env, std::string_view source);

}  // namespace herald::app
