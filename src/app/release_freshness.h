// The newest release each environment's patch server has shown this launcher
// with a valid signature. A manifest that is validly signed but older is a
// replay of a superseded release (one whose successor may have fixed a flaw),
// so it is refused rather than patched back onto the player's folder.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace herald::app {

inline constexpr std::string_view kOlderReleaseSentence =
    "The patch server offered an older release than this launcher has already seen.";

// Ok when `generatedAt` (the manifest's RFC 3339 time) is not older than the
// newest recorded for `env` in "<env>.newest" under `dir`, recording it when it
// is newer. A refusal is a manifest error with kOlderReleaseSentence and both
// times as its detail. A record that cannot be read as a time counts as none.
Status AcceptReleaseGeneration(const std::filesystem::path& dir, std::string_view env,
                               std::string_view generatedAt);

}  // namespace herald::app
