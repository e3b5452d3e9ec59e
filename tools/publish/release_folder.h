// Writing the publishable folder of a release: "manifest.json" and every
// payload under its asset name, all at the top of the folder, so that the
// folder served at the manifest's base address is the whole release.
//
// The folder is assembled under a temporary name beside its final place and
// renamed into place only when every payload was copied and checked against
// its hash, so an interrupted run never leaves a half-written release.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <string>
#include <string_view>

#include "base/result.h"
#include "publish/release_build.h"

namespace herald::publish {

inline constexpr std::string_view kManifestFileName = "manifest.json";

// The name a payload's file has in the folder: its path with "/" as "__".
// (A web server decodes the percent-escapes of the asset address to this.)
std::string AssetFileName(std::string_view path);

// Writes `release` as the new folder `out`, which must not exist yet.
// Payloads are copied on every core, with progress on `progress` when it is
// not null.
Status WriteReleaseFolder(const std::filesystem::path& out, const BuiltRelease& release,
                          std::ostream* progress);

}  // namespace herald::publish
