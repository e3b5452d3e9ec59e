// Names that differ only in letter case (private to the patch module).
//
// The game reads its folder the way Windows does: "SkillCaps.txt" and
// "skillcaps.txt" are one file. On a case-sensitive folder (Linux, where the
// game runs through Wine) both can exist side by side, and Wine opens
// whichever spelling it meets first, so a placed file is only in place when
// no other spelling of it is left.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace herald::patch {

namespace fs = std::filesystem;

// `path` (below `base`) with each folder between them that does not exist in
// that spelling replaced by an existing real folder whose name differs only
// in letter case (the first in name order), as the game finds it: a file
// written into "Resources" lands in an existing "resources". The last name is
// kept as it is. Unchanged on Windows, where the file system does this.
fs::path withFolderSpellings(const fs::path& base, const fs::path& path);

// The folders of one client folder, each listed once, for finding other
// spellings of many placed paths.
class Spellings {
 public:
  explicit Spellings(fs::path root) : root_(std::move(root)) {}

  // Every existing path below the root whose components equal those of
  // `rel` ("/"-separated, with its folders spelled as withFolderSpellings
  // finds them) but for letter case, other than `rel` itself, as
  // "/"-separated relative paths in name order. Only real folders are looked
  // into. Always empty where the file system ignores letter case (Windows).
  Result<std::vector<std::string>> Others(std::string_view rel);

 private:
  struct Entry {
    std::string name;
    bool folder = false;
  };
  using Listing = std::multimap<std::string, Entry>;  // folded name -> entry

  Result<const Listing*> listing(const std::string& folderRel);

  fs::path root_;
  std::map<std::string, Listing> listings_;
};

// Leaves the placed path `rel` (at `dest`) with one spelling. Each of
// `others` still there is a regular file (anything else fails the step):
// while `dest` is missing the first is renamed to it, taking its records in
// ".herald" along; every further one is removed once its bytes are safe: a
// copy of the release or an earlier one (`knownHashes`) or of the stock file
// goes, the stock file of a path marked as having none becomes its stock
// copy, a spelling the launcher never wrote is backed up as that spelling's
// stock file, and anything else is kept in ".herald/kept". Answers the
// spellings kept as the player's own.
Result<std::vector<std::string>> foldSpellings(const fs::path& root, std::string_view rel,
                                               const fs::path& dest,
                                               const std::vector<std::string>& others,
                                               const std::vector<std::string>& knownHashes);

}  // namespace herald::patch
