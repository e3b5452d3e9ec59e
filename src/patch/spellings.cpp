/*
 * Finds and resolves paths that differ only in letter case on a case-sensitive folder.
 * withFolderSpellings maps the folders of one path onto existing folders whose names differ only
 * in case. Spellings lists each folder below the root once, keyed by folded name, and walks a
 * relative path's components through those listings to find every other spelling. foldSpellings
 * then collapses those spellings onto the release's path: it renames the first one into place or
 * removes, backs up or keeps each extra copy. On Windows the first two change nothing.
 */
#include "patch/spellings.h"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "base/case_fold.h"
#include "base/strings.h"
#include "patch/backup.h"
#include "patch/paths.h"
#include "patch/place.h"
#include "platform/file.h"
#include "platform/syserror.h"

namespace herald::patch {
namespace {

#ifndef _WIN32
// Splits on '/' and keeps empty parts: "a//b" gives {"a", "", "b"}, "a/" gives {"a"}, and "" gives
// nothing. The views point into the caller's string, which must outlive the result.
std::vector<std::string_view> components(std::string_view rel) {
  std::vector<std::string_view> out;
  while (!rel.empty()) {
    const std::size_t slash = rel.find('/');
    out.push_back(rel.substr(0, slash));
    if (slash == std::string_view::npos) break;
    rel.remove_prefix(slash + 1);
  }
  return out;
}

// An empty folder stands for the root, so the result is "x" and not "/x".
std::string joinRel(const std::string& folder, std::string_view name) {
  return folder.empty() ? std::string(name) : folder + "/" + std::string(name);
}
#endif

// Removes the folders of `rel` below the root that are left empty, deepest
// first; stops at the first that is not.
void dropEmptyFolders(const fs::path& root, std::string_view rel) {
  // Walks from the deepest parent upward, so "a/b/c.txt" tries root/a/b and then root/a, stopping
  // at the first failed removal. The root itself is never tried, because the loop ends on an empty
  // path.
  for (fs::path folder = PathFromText(rel).parent_path(); !folder.empty();
       folder = folder.parent_path()) {
    if (!platform::Remove(root / folder)) return;
  }
}

}  // namespace

// An empty relative path, or one with no folder part, comes back unchanged. Once a folder is found
// in neither spelling, the rest are appended as given. If Lstat fails for a reason other than
// absence, the exact name is kept and checking continues.
fs::path withFolderSpellings(const fs::path& base, const fs::path& path) {
#ifdef _WIN32
  (void)base;
  return path;
#else
  const fs::path relative = path.lexically_relative(base);
  if (relative.empty() || !relative.has_parent_path()) return path;
  fs::path current = base;
  bool exists = true;  // whether `current` exists as spelled
  for (const fs::path& name : relative.parent_path()) {
    fs::path exact = current / name;
    // Once one folder is missing, nothing below it can exist, so the deeper folders are not
    // stat'ed.
    auto info = exists ? platform::Lstat(exact) : Result<platform::FileInfo>(Error("absent"));
    if (exists && !info && platform::IsNotExist(info.error())) {
      const std::string folded = FoldCase(PathText(name));
      std::optional<fs::path> match;
      std::error_code ec;
      for (fs::directory_iterator it(current, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeEc;
        if (it->is_symlink(typeEc) || !it->is_directory(typeEc)) continue;
        if (FoldCase(PathText(it->path().filename())) != folded) continue;
        // The smallest name wins, so the choice does not depend on the order of directory
        // iteration.
        if (!match || it->path().filename() < match->filename()) match = it->path();
      }
      exists = match.has_value();
      if (match) exact = std::move(*match);
    }
    current = std::move(exact);
  }
  return current / relative.filename();
#endif
}

// Returned pointers stay valid across later calls, because std::map nodes do not move. A missing
// folder is cached as an empty listing. Any other listing error drops the partial entry so that a
// later call lists the folder again.
Result<const Spellings::Listing*> Spellings::listing(const std::string& folderRel) {
  if (auto known = listings_.find(folderRel); known != listings_.end()) return &known->second;
  Listing& out = listings_[folderRel];
  const fs::path folder = folderRel.empty() ? root_ : root_ / PathFromText(folderRel);
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code typeEc;
    // A symlink to a folder counts as a file here, so Others never descends through links.
    const bool folderEntry = !it->is_symlink(typeEc) && it->is_directory(typeEc);
    std::string name = PathText(it->path().filename());
    std::string folded = FoldCase(name);
    out.emplace(std::move(folded), Entry{std::move(name), folderEntry});
  }
  if (ec && ec != std::errc::no_such_file_or_directory) {
    listings_.erase(folderRel);
    return Error::Wrap(fmt::format("list {}", PathText(folder)), Error(ec.message()));
  }
  return &out;
}

// Works level by level. Suppose the root holds folders "Res" and "res", and "res" holds "A.TXT".
// Then "Res/a.txt" gives {"Res", "res"} at the first level and {"Res/a.txt", "res/A.TXT"} at the
// next, and the answer is {"res/A.TXT"}. The loop stops as soon as no candidate is left.
Result<std::vector<std::string>> Spellings::Others(std::string_view rel) {
#ifdef _WIN32
  (void)rel;
  return std::vector<std::string>{};
#else
  const std::vector<std::string_view> parts = components(rel);
  std::vector<std::string> found{""};  // the matching paths so far
  for (std::size_t i = 0; i < parts.size() && !found.empty(); ++i) {
    const bool last = i + 1 == parts.size();
    const std::string folded = FoldCase(parts[i]);
    std::vector<std::string> next;
    for (const std::string& folder : found) {
      HERALD_ASSIGN_OR_RETURN(const Listing* entries, listing(folder));
      auto [first, end] = entries->equal_range(folded);
      for (auto it = first; it != end; ++it) {
        // Every level but the last must be a real folder; the last level may be any kind of entry.
        if (last || it->second.folder) next.push_back(joinRel(folder, it->second.name));
      }
    }
    found = std::move(next);
  }
  // The exclusion compares text, so `rel` is dropped only when spelled exactly as on disk.
  std::erase(found, std::string(rel));
  std::ranges::sort(found);
  return found;
#endif
}

Result<std::vector<std::string>> foldSpellings(const fs::path& root, std::string_view rel,
                                               const fs::path& dest,
                                               const std::vector<std::string>& others,
                                               const std::vector<std::string>& knownHashes) {
  std::vector<std::string> kept;
  for (const std::string& otherRel : others) {
    HERALD_ASSIGN_OR_RETURN(const fs::path other, pathInside(root, otherRel));
    // Each other spelling and the placed path are checked for symlinks before they are inspected,
    // and a failure aborts the whole step.
    HERALD_TRY(rejectSymlinkPlacement(other));
    auto info = platform::Lstat(other);
    if (!info) {
      if (platform::IsNotExist(info.error())) continue;
      return Error::Wrap("check other spelling", info.error());
    }
    if (!info->isRegular) {
      return Error(fmt::format("{} is in the way and is not a file", otherRel));
    }
    HERALD_TRY(rejectSymlinkPlacement(dest));
    auto there = platform::Lstat(dest);
    if (!there && !platform::IsNotExist(there.error())) {
      return Error::Wrap("check placed path", there.error());
    }
    // Only the first remaining spelling can be renamed in; after that `dest` exists, so later
    // spellings take the copy branch.
    if (!there) {
      // The same file to the game: it takes the release's spelling.
      if (auto st = platform::MakeDirs(dest.parent_path()); !st) {
        return Error::Wrap("create dest dir", st.error());
      }
      // The records move before the rename, so they follow the file to its new spelling.
      HERALD_TRY(moveRecords(root, otherRel, rel));
      if (auto st = platform::Rename(other, dest); !st) {
        return Error::Wrap("rename to the release's spelling", st.error());
      }
      dropEmptyFolders(root, otherRel);
      continue;
    }
    // A second copy beside the placed path: it goes once its bytes are safe.
    HERALD_ASSIGN_OR_RETURN(const bool known, hashIn(other, knownHashes));
    bool gone = false;
    if (!known) {
      HERALD_ASSIGN_OR_RETURN(const std::optional<fs::path> stock, originalBackup(root, rel));
      bool sameAsStock = false;
      if (stock) {
        HERALD_ASSIGN_OR_RETURN(sameAsStock, sameContent(other, *stock));
      }
      if (!sameAsStock) {
        // The spelling has a stock record, so the launcher wrote it at some point: the copy is the
        // player's unless keepOwnCopy says otherwise.
        HERALD_ASSIGN_OR_RETURN(const bool written, stockRecorded(root, otherRel));
        if (written) {
          // A spelling the launcher placed, changed since: the player's own.
          HERALD_ASSIGN_OR_RETURN(const bool own, keepOwnCopy(root, otherRel, other, knownHashes));
          if (own) kept.push_back(otherRel);
        } else {
          // A stock file: the stock copy of the path when the launcher found
          // none there, otherwise the stock copy of its own spelling.
          HERALD_ASSIGN_OR_RETURN(gone, adoptAsStock(root, rel, other));
          // When adoptAsStock answers true the file has already been moved, so it is not removed.
          // Otherwise it is backed up under its own spelling before removal.
          if (!gone) HERALD_TRY(backupBeforePlacing(root, otherRel, other, {}));
        }
      }
    }
    if (!gone) {
      if (auto st = platform::Remove(other); !st) {
        return Error::Wrap("remove other spelling", st.error());
      }
    }
    dropEmptyFolders(root, otherRel);
  }
  // Holds only the spellings for which keepOwnCopy answered true.
  return kept;
}

}  // namespace herald::patch
