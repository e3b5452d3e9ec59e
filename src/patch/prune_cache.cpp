// Dropping payloads of older releases from a folder's cache.
#include <unordered_set>

#include "base/strings.h"
#include "patch/engine.h"
#include "patch/paths.h"
#include "platform/file.h"

namespace herald::patch {

// Removes every regular, non-link cache file whose name is not the SHA256 of a current manifest
// entry. It does nothing without a valid cache folder and ignores failed removals.
void pruneCache(const fs::path& root, const manifest::Manifest& m) {
  auto cache = validateHeraldSubdir(root, "cache");
  if (!cache) return;
  auto info = platform::Lstat(*cache);
  if (!info || !info->isDir) return;
  std::unordered_set<std::string> keep;
  for (const manifest::FileEntry& entry : m.Files) keep.insert(entry.SHA256);
  std::error_code ec;
  // A listing error stops the sweep without reporting anything.
  for (fs::directory_iterator it(*cache, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code typeEc;
    // Links are skipped even when they point to regular files.
    if (!it->is_regular_file(typeEc) || it->is_symlink(typeEc)) continue;
    if (keep.contains(PathText(it->path().filename()))) continue;
    (void)platform::Remove(it->path());
  }
}

}  // namespace herald::patch
