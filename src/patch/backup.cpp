/*
 * Keeps the ".herald" record folders for each placed path: before a write it records the path's
 * stock state (a copy in "original" or a marker in "added"), saves the player's own version to
 * "kept", retires files into "removed" and puts stock copies back, and carries records across a
 * rename. Every record location comes from recordPath, and every existence check first refuses a
 * path that is or lies under a link. Engine::Apply calls backupBeforePlacing, then keepOwnCopy,
 * then writes the file, so the stock state is settled before the path is overwritten.
 */
#include "patch/backup.h"

#include <fmt/format.h>

#include "patch/patch.h"
#include "patch/paths.h"
#include "patch/place.h"
#include "platform/file.h"
#include "platform/syserror.h"

namespace herald::patch {
namespace {

// Where `.herald/<name>` keeps its entry for `rel`, after the link checks of
// validateHeraldSubdir; a failure reads "<name> dir: <cause>".
Result<fs::path> recordPath(const fs::path& root, std::string_view name, std::string_view rel) {
  // The subfolder is validated on every call rather than once, so each record path gets the link
  // checks at the moment it is used.
  auto folder = validateHeraldSubdir(root, name);
  if (!folder) return Error::Wrap(fmt::format("{} dir", name), folder.error());
  return pathInside(*folder, rel);
}

// Whether something exists at `path`, which must not be or lie under a link.
Result<bool> recorded(const fs::path& path) {
  HERALD_TRY(rejectSymlinkPlacement(path));
  auto info = platform::Lstat(path);
  // Any entry counts as recorded, whatever its kind; only "does not exist" answers false, and
  // other lookup errors are passed up.
  if (info) return true;
  if (platform::IsNotExist(info.error())) return false;
  return Error::Wrap("check backup", info.error());
}

Status createMarker(const fs::path& marker) {
  if (auto st = platform::MakeDirs(marker.parent_path()); !st) {
    return Error::Wrap("create added marker dir", st.error());
  }
  // Exclusive creation fails on an existing marker instead of reusing it; backupBeforePlacing
  // reaches this only after stockRecorded found neither entry.
  auto file = platform::File::Create(marker, platform::OpenMode::kCreateExclusive);
  if (!file) return Error::Wrap("create added marker", file.error());
  if (auto st = file->Close(); !st) return Error::Wrap("create added marker", st.error());
  return Ok();
}

Status moveAside(const fs::path& root, std::string_view rel, const fs::path& path) {
  HERALD_ASSIGN_OR_RETURN(const fs::path target, recordPath(root, "removed", rel));
  HERALD_TRY(rejectSymlinkPlacement(target));
  if (auto st = platform::MakeDirs(target.parent_path()); !st) {
    return Error::Wrap("create removed dir", st.error());
  }
  // An earlier retired copy of the same path is replaced, but only when it is a regular file;
  // anything else there stops the retirement rather than being deleted.
  if (auto info = platform::Lstat(target)) {
    if (!info->isRegular) return Error("removed copy path is not a regular file");
    if (auto st = platform::Remove(target); !st) {
      return Error::Wrap("replace earlier removed copy", st.error());
    }
  }
  // The file's own path is checked right before the rename, as the target's was, so neither end of
  // the move runs through a link.
  HERALD_TRY(rejectSymlinkPlacement(path));
  if (auto st = platform::Rename(path, target); !st) {
    return Error::Wrap("move retired file", st.error());
  }
  return Ok();
}

// Whether a regular file is at `path`, which must not be or lie under a link.
// `step` names a failure to look.
Result<bool> regularFileAt(const fs::path& path, const char* step) {
  HERALD_TRY(rejectSymlinkPlacement(path));
  auto info = platform::Lstat(path);
  // A directory or other non-regular entry answers false rather than failing, so callers treat it
  // as absent.
  if (info) return info->isRegular;
  if (platform::IsNotExist(info.error())) return false;
  return Error::Wrap(step, info.error());
}

// Renames `file` to `backup` in "original"; `step` names a failure.
Status moveToStock(const fs::path& file, const fs::path& backup, const char* step) {
  HERALD_TRY(rejectSymlinkPlacement(backup));
  if (auto st = platform::MakeDirs(backup.parent_path()); !st) {
    return Error::Wrap("create original dir", st.error());
  }
  // A rename, not a copy: the file leaves its old place, which is why adoptAsStock can hand over
  // the placed file itself.
  if (auto st = platform::Rename(file, backup); !st) return Error::Wrap(step, st.error());
  return Ok();
}

// Moves the retired copy of `rel` in "removed", when a regular file is
// there, to `backup` in "original". Answers whether it did.
Result<bool> adoptRetiredStock(const fs::path& root, std::string_view rel, const fs::path& backup) {
  HERALD_ASSIGN_OR_RETURN(const fs::path retired, recordPath(root, "removed", rel));
  HERALD_ASSIGN_OR_RETURN(const bool there, regularFileAt(retired, "check removed copy"));
  if (!there) return false;
  HERALD_TRY(moveToStock(retired, backup, "keep retired stock file"));
  return true;
}

}  // namespace

Result<bool> stockRecorded(const fs::path& root, std::string_view rel) {
  // Either entry is enough. For example, a path that was empty at its first write has only
  // "added/<rel>" and answers true.
  for (const char* name : {"original", "added"}) {
    HERALD_ASSIGN_OR_RETURN(const fs::path entry, recordPath(root, name, rel));
    HERALD_ASSIGN_OR_RETURN(const bool exists, recorded(entry));
    if (exists) return true;
  }
  return false;
}

Status backupBeforePlacing(const fs::path& root, std::string_view rel, const fs::path& dest,
                           const std::vector<std::string>& previous) {
  // Recorded by an earlier run, and never replaced.
  HERALD_ASSIGN_OR_RETURN(const bool done, stockRecorded(root, rel));
  // An entry from an earlier run is kept even if the file at `dest` has changed since, so the
  // first recorded stock state stands.
  if (done) return Ok();
  HERALD_ASSIGN_OR_RETURN(const fs::path backup, recordPath(root, "original", rel));
  HERALD_ASSIGN_OR_RETURN(const fs::path marker, recordPath(root, "added", rel));

  auto info = platform::Lstat(dest);
  if (!info) {
    if (!platform::IsNotExist(info.error())) return Error::Wrap("stat stock file", info.error());
    // The launcher never wrote this path, so a copy in "removed" is the stock
    // file an earlier release retired: it is this path's stock copy again.
    HERALD_ASSIGN_OR_RETURN(const bool restored, adoptRetiredStock(root, rel, backup));
    if (restored) return Ok();
    // Nothing at `dest` and no retired copy: the path had no stock version.
    return createMarker(marker);
  }
  // A directory or other non-regular entry gets no record, so stockRecorded stays false and a
  // later run decides again.
  if (!info->isRegular) return Ok();
  if (!previous.empty()) {
    auto earlierRelease = hashIn(dest, previous);
    if (!earlierRelease) return Error::Wrap("hash existing file", earlierRelease.error());
    // A hash from an earlier release means the launcher wrote this file, so it is not stock and
    // only the marker is made.
    if (*earlierRelease) return createMarker(marker);
  }
  // Whatever else is there is taken as stock. It is copied, not moved, because the placement
  // overwrites `dest` afterwards.
  if (auto st = copyVerified(dest, backup); !st) {
    return Error::Wrap("back up stock file", st.error());
  }
  return Ok();
}

Result<bool> keepOwnCopy(const fs::path& root, std::string_view rel, const fs::path& path,
                         const std::vector<std::string>& knownHashes) {
  HERALD_ASSIGN_OR_RETURN(const bool there, regularFileAt(path, "check own file"));
  if (!there) return false;
  // A file matching the release or any earlier one is the launcher's, not the player's.
  HERALD_ASSIGN_OR_RETURN(const bool known, hashIn(path, knownHashes));
  if (known) return false;
  HERALD_ASSIGN_OR_RETURN(const std::optional<fs::path> stock, originalBackup(root, rel));
  if (stock) {
    // Identical to the stock backup, so there is nothing of the player's to save.
    HERALD_ASSIGN_OR_RETURN(const bool same, sameContent(path, *stock));
    if (same) return false;
  }
  HERALD_ASSIGN_OR_RETURN(const fs::path copy, recordPath(root, "kept", rel));
  if (auto st = copyVerified(path, copy); !st) return Error::Wrap("keep own file", st.error());
  return true;
}

Result<bool> adoptAsStock(const fs::path& root, std::string_view rel, const fs::path& file) {
  HERALD_ASSIGN_OR_RETURN(const fs::path backup, recordPath(root, "original", rel));
  HERALD_ASSIGN_OR_RETURN(const fs::path marker, recordPath(root, "added", rel));
  // Only a regular marker counts. The move happens only when the marker exists and "original" is
  // empty, and the marker is dropped after, so one entry of the two remains.
  HERALD_ASSIGN_OR_RETURN(const bool marked, regularFileAt(marker, "check added marker"));
  HERALD_ASSIGN_OR_RETURN(const bool stocked, recorded(backup));
  if (!marked || stocked) return false;
  HERALD_TRY(moveToStock(file, backup, "keep stock file"));
  if (auto st = platform::Remove(marker); !st) return Error::Wrap("drop added marker", st.error());
  return true;
}

Status moveRecords(const fs::path& root, std::string_view from, std::string_view to) {
  // Each folder is handled on its own: one where `from` has no regular file, or `to` already has
  // an entry, is skipped, so `to`'s existing records win.
  for (const char* name : {"original", "added", "kept", "removed"}) {
    HERALD_ASSIGN_OR_RETURN(const fs::path source, recordPath(root, name, from));
    HERALD_ASSIGN_OR_RETURN(const fs::path target, recordPath(root, name, to));
    HERALD_ASSIGN_OR_RETURN(const bool present, regularFileAt(source, "check record"));
    HERALD_ASSIGN_OR_RETURN(const bool taken, recorded(target));
    if (!present || taken) continue;
    if (auto st = platform::MakeDirs(target.parent_path()); !st) {
      return Error::Wrap("create record dir", st.error());
    }
    if (auto st = platform::Rename(source, target); !st) {
      return Error::Wrap("rename record", st.error());
    }
  }
  return Ok();
}

Result<std::optional<fs::path>> originalBackup(const fs::path& root, std::string_view rel) {
  HERALD_ASSIGN_OR_RETURN(const fs::path backup, recordPath(root, "original", rel));
  HERALD_TRY(rejectSymlinkPlacement(backup));
  auto info = platform::Lstat(backup);
  if (!info) {
    // A missing or non-regular backup reads as "no stock copy" rather than as an error.
    if (platform::IsNotExist(info.error())) return std::optional<fs::path>();
    return info.error();
  }
  if (!info->isRegular) return std::optional<fs::path>();
  return std::optional<fs::path>(backup);
}

Result<RetiredState> retiredState(const fs::path& root, std::string_view rel, const fs::path& path,
                                  const std::vector<std::string>& hashes) {
  if (auto st = rejectSymlinkPlacement(path); !st) {
    // A link at the path is not a failure here: the default state, with no retirement and no
    // stock, leaves it untouched. Other link-check errors still fail.
    if (Is(st.error(), ErrDestinationIsLink)) return RetiredState{};  // left alone
    return st.error();
  }
  HERALD_ASSIGN_OR_RETURN(std::optional<fs::path> stock, originalBackup(root, rel));
  auto info = platform::Lstat(path);
  if (!info) {
    // Nothing there: only the stock copy, if any, goes back.
    if (platform::IsNotExist(info.error())) return RetiredState{false, std::move(stock)};
    return info.error();
  }
  if (!info->isRegular) return RetiredState{};
  if (stock) {
    HERALD_ASSIGN_OR_RETURN(const bool same, sameContent(path, *stock));
    if (same) return RetiredState{};  // the stock file is already in place
  }
  // With an empty `hashes`, any regular file that differs from its stock copy is retired. With
  // hashes given, an unlisted file is the player's and stays.
  if (!hashes.empty()) {
    HERALD_ASSIGN_OR_RETURN(const bool listed, hashIn(path, hashes));
    if (!listed) return RetiredState{};  // the player's own file
  }
  return RetiredState{true, std::move(stock)};
}

Status removeRetired(const fs::path& root, std::string_view rel,
                     const std::vector<std::string>& hashes,
                     const std::vector<std::string>& protectedPatterns) {
  HERALD_ASSIGN_OR_RETURN(const fs::path path, validatePlacedPath(root, rel, protectedPatterns));
  HERALD_ASSIGN_OR_RETURN(const RetiredState state, retiredState(root, rel, path, hashes));
  // The file is moved aside before the stock copy is written, so the copy lands on an empty path.
  // When nothing was there, `retire` is false and only the stock copy is restored.
  if (state.retire) HERALD_TRY(moveAside(root, rel, path));
  if (state.stock) {
    if (auto st = copyVerified(*state.stock, path); !st) {
      return Error::Wrap("restore stock file", st.error());
    }
  }
  return Ok();
}

}  // namespace herald::patch
