// The path guards that confine a patch's writes to the client folder
// (private to the patch module). Every write, move and backup checks its
// target with these first.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace herald::patch {

namespace fs = std::filesystem;

// The client folder made absolute, with its symbolic links resolved (kept as
// it is when resolution fails) and cleaned. Errors: "client root must not be
// empty", the failure to look at it, "client root is not a directory".
Result<fs::path> canonicalClientRoot(const fs::path& root);

// The absolute path of `rel` ("/"-separated) inside the canonical client
// folder; ErrPlacedPathEscapes when it lies outside.
Result<fs::path> resolvePlacedPath(const fs::path& root, std::string_view rel);

// resolvePlacedPath after refusing forbidden paths (ErrPlacedPathForbidden);
// a path matching a protected pattern fails with ErrPlacedPathProtected.
Result<fs::path> validatePlacedPath(const fs::path& root, std::string_view rel,
                                    const std::vector<std::string>& protectedPatterns);

// Fails with ErrDestinationIsLink when `path` itself is a symbolic link,
// junction or other reparse point; absence is fine; a failure to look is
// returned.
Status rejectReparsePoint(const fs::path& path);

// rejectReparsePoint for `path` (cleaned) and every folder above it, up to
// the volume root.
Status rejectSymlinkPlacement(const fs::path& path);

// The private folder ".herald/<name>" of the client folder, after checking
// that neither ".herald" nor it is a link. Any failure reads
// "patch: cache path contains a symlink or junction: <path>" and wraps
// ErrCachePathIsLink. The folder is not created.
Result<fs::path> validateHeraldSubdir(const fs::path& root, std::string_view name);

// `rel` ("/"-separated) below `dir`, with native separators; refuses a path
// that would leave `dir` with ErrPlacedPathEscapes.
Result<fs::path> pathInside(const fs::path& dir, std::string_view rel);

}  // namespace herald::patch
