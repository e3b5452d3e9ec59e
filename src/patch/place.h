// Verified placement: the only way the patch engine writes a file into the
// client folder (private to the patch module).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace herald::patch {

namespace fs = std::filesystem;

// Copies `source` into a temporary file beside `dest` (flushed to the disk),
// checks its size and SHA-256, refuses a destination that is or lies under a
// link, renames it over `dest` and verifies `dest` again. The destination is
// untouched unless the copy verified, and no temporary file survives a
// failure. Errors: "create dest dir: %w", "open cache: %w", "create temp: %w",
// "copy to temp: %w", "close temp: %w", "temp verification failed",
// ErrDestinationIsLink, "rename dest: %w", "post-rename stat: %w",
// "post-rename path is not a regular file", "post-rename hash: %w",
// "post-rename verification failed". A rename or post-rename failure because
// another program holds `dest` names those programs (nameHolders).
Status placeFromCache(const fs::path& source, const fs::path& dest, std::string_view wantSHA256,
                      std::int64_t wantSize);

// Hashes `source` and places it at `dest` with placeFromCache, so the copy is
// verified against the source as hashed.
Status copyVerified(const fs::path& source, const fs::path& dest);

// Whether both files exist and have the same size and SHA-256. A missing file
// answers false; other failures are returned.
Result<bool> sameContent(const fs::path& a, const fs::path& b);

// Whether the file's SHA-256 is one of `hashes` (exact comparison).
Result<bool> hashIn(const fs::path& path, const std::vector<std::string>& hashes);

}  // namespace herald::patch
