// Stock backups and retired files (private to the patch module).
//
// Three folders inside ".herald" mirror the client folder: "original" holds
// the stock copy of a file from before the launcher first wrote its path,
// "added" an empty marker saying the path had no stock version, and
// "removed" the launcher's copy of a retired file, "kept" the player's own
// version of a file the launcher replaced. For every path the
// launcher has written exactly one of "original" and "added" has an entry,
// decided by the first write and never replaced.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace herald::patch {

namespace fs = std::filesystem;

// Records the stock state of `dest` (the placed path `rel`) before it is
// overwritten: a marker in "added" when nothing is there or the file is an
// earlier release (its hash is in `previous`), otherwise a verified copy in
// "original". Does nothing when either entry already exists, or when
// something other than a regular file is at `dest`.
Status backupBeforePlacing(const fs::path& root, std::string_view rel, const fs::path& dest,
                           const std::vector<std::string>& previous);

// Whether the stock state of `rel` is recorded: an entry in "original" or
// "added", which the launcher makes before it first writes the path.
Result<bool> stockRecorded(const fs::path& root, std::string_view rel);

// Keeps the player's own version of `rel` (at `path`) before the launcher
// replaces it: when `path` is a regular file whose content is none of
// `knownHashes` (the release's and its earlier ones) and not the stock copy,
// it is copied to "kept" (replacing an earlier copy of that path). Answers
// whether a copy was made.
Result<bool> keepOwnCopy(const fs::path& root, std::string_view rel, const fs::path& path,
                         const std::vector<std::string>& knownHashes);

// Moves `file`, the stock file of `rel`, into "original" when `rel` is
// marked in "added" as having no stock version (an earlier run missed it)
// and has no stock copy yet; the marker goes. Answers whether it did.
Result<bool> adoptAsStock(const fs::path& root, std::string_view rel, const fs::path& file);

// Gives `to` the records that "original", "added", "kept" and "removed" hold
// for `from`, each where `to` has none, when a file is renamed from `from`.
Status moveRecords(const fs::path& root, std::string_view from, std::string_view to);

// The stock copy of `rel` in "original" when a regular file is there.
Result<std::optional<fs::path>> originalBackup(const fs::path& root, std::string_view rel);

struct RetiredState {
  bool retire = false;            // the file at the path is to be moved aside
  std::optional<fs::path> stock;  // the stock copy to put back, if any
};

// What retiring `rel` (at absolute `path`) has to do. A path reached through
// a link, a file equal to its stock copy, and a file whose hash is not in a
// non-empty `hashes` are left alone.
Result<RetiredState> retiredState(const fs::path& root, std::string_view rel, const fs::path& path,
                                  const std::vector<std::string>& hashes);

// Retires `rel`: moves the file to "removed" (replacing an earlier copy
// there) when its state says so, then puts the stock copy back.
Status removeRetired(const fs::path& root, std::string_view rel,
                     const std::vector<std::string>& hashes,
                     const std::vector<std::string>& protectedPatterns);

}  // namespace herald::patch
