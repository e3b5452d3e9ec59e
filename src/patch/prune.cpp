// Dropping leftovers after a verified application: payloads of older
// releases from the folder's cache, and the temporary files that interrupted
// writes left beside placed files.
#include <map>
#include <set>
#include <unordered_set>

#include "base/strings.h"
#include "manifest/manifest.h"
#include "patch/engine.h"
#include "patch/paths.h"
#include "platform/atomic_file.h"
#include "platform/file.h"

namespace herald::patch {

// Keeps only the cache files named after the SHA256 of some current manifest entry. A missing or
// invalid cache folder makes this a no-op, and failed removals are ignored.
void pruneCache(const fs::path& root, const manifest::Manifest& m) {
  auto cache = validateHeraldSubdir(root, "cache");
  if (!cache) return;
  auto info = platform::Lstat(*cache);
  if (!info || !info->isDir) return;
  std::unordered_set<std::string> keep;
  for (const manifest::FileEntry& entry : m.Files) keep.insert(entry.SHA256);
  std::error_code ec;
  // A listing error ends the sweep quietly and leaves the remaining files in place.
  for (fs::directory_iterator it(*cache, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code typeEc;
    // is_regular_file follows links, so the symlink test is what skips links to regular files.
    if (!it->is_regular_file(typeEc) || it->is_symlink(typeEc)) continue;
    if (keep.contains(PathText(it->path().filename()))) continue;
    (void)platform::Remove(it->path());
  }
}

// Only folders reached by a placed path that passes validation are swept. A temp file goes only
// when IsTempNameOf ties it to a name placed in that same folder.
void pruneTemps(const fs::path& root, const manifest::Manifest& m) {
  const std::vector<std::string> protectedPatterns = manifest::effectiveProtected(m);
  // Grouping by folder means each folder is listed once, however many files land in it.
  std::map<fs::path, std::set<std::string>> placedIn;  // folder -> names placed there
  for (const manifest::FileEntry& entry : m.Files) {
    for (const std::string& dest : entry.Dest) {
      auto path =
          validatePlacedPath(root, manifest::PlacedPath(dest, entry.Path), protectedPatterns);
      if (path) placedIn[path->parent_path()].insert(PathText(path->filename()));
    }
  }
  for (const auto& [folder, names] : placedIn) {
    // A folder that fails the symlink check is left alone.
    if (!rejectSymlinkPlacement(folder)) continue;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = PathText(it->path().filename());
      // The cheap name test runs before any Lstat call.
      if (!name.ends_with(".tmp")) continue;
      auto info = platform::Lstat(it->path());
      if (!info || !info->isRegular) continue;
      for (const std::string& placed : names) {
        if (platform::IsTempNameOf(name, placed)) {
          (void)platform::Remove(it->path());
          // Stops at the first match, so each temp file is removed at most once.
          break;
        }
      }
    }
  }
}

}  // namespace herald::patch
