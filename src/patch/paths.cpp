/*
 * Confines a patch's paths to the client folder. A relative path is joined to the canonical root
 * and cleaned so that ".." collapses. It is refused when its path relative to the root begins with
 * ".." or cannot be formed. Link checks use Lstat, so links are seen rather than followed.
 */
#include "patch/paths.h"

#include <fmt/format.h>

#include "base/strings.h"
#include "manifest/manifest.h"
#include "patch/patch.h"
#include "patch/spellings.h"
#include "platform/file.h"
#include "platform/syserror.h"

namespace herald::patch {
namespace {

// An empty result means no relative path could be formed, as for a path on another drive.
bool leavesBase(const fs::path& relative) { return relative.empty() || *relative.begin() == ".."; }

}  // namespace

Result<fs::path> canonicalClientRoot(const fs::path& root) {
  // A blank or whitespace-only root is refused before any disk access. ErrNotAFolder is reworded,
  // and other failures pass through unchanged.
  if (TrimSpace(PathText(root)).empty()) return Error("client root must not be empty");
  auto folder = platform::CanonicalFolder(root);
  if (!folder && Is(folder.error(), platform::ErrNotAFolder)) {
    return Error("client root is not a directory");
  }
  return folder;
}

Result<fs::path> resolvePlacedPath(const fs::path& root, std::string_view rel) {
  HERALD_ASSIGN_OR_RETURN(const fs::path base, canonicalClientRoot(root));
  fs::path joined = base / PathFromText(rel);
  joined.make_preferred();
  const fs::path absolute = CleanPath(joined);
  // Root C:\EQ with rel "../x" cleans to C:\x, whose relative path is "..\x", so it is refused. An
  // empty rel resolves to the root itself.
  if (leavesBase(absolute.lexically_relative(base))) return ErrPlacedPathEscapes;
  return withFolderSpellings(base, absolute);
}

Result<fs::path> validatePlacedPath(const fs::path& root, std::string_view rel,
                                    const std::vector<std::string>& protectedPatterns) {
  // Forbidden paths are judged on the raw text. Protected patterns are checked only once the path
  // is known to stay inside.
  if (manifest::IsForbiddenPlacedPath(rel)) return ErrPlacedPathForbidden;
  HERALD_ASSIGN_OR_RETURN(fs::path absolute, resolvePlacedPath(root, rel));
  if (manifest::matchesProtected(rel, protectedPatterns)) return ErrPlacedPathProtected;
  return absolute;
}

Status rejectReparsePoint(const fs::path& path) {
  auto info = platform::Lstat(path);
  if (!info) {
    if (platform::IsNotExist(info.error())) return Ok();
    return info.error();
  }
  if (info->isLink) return ErrDestinationIsLink;
  return Ok();
}

Status rejectSymlinkPlacement(const fs::path& path) {
  // The volume root ("/", "C:\", "\\server\share\") is never a link and
  // cannot always be looked at; every folder below it is checked.
  for (fs::path current = CleanPath(path); current.has_relative_path();
       current = current.parent_path()) {
    HERALD_TRY(rejectReparsePoint(current));
  }
  return Ok();
}

Result<fs::path> validateHeraldSubdir(const fs::path& root, std::string_view name) {
  const fs::path herald = CleanPath(root) / ".herald";
  const fs::path subdir = herald / PathFromText(name);
  for (const fs::path& path : {herald, subdir}) {
    // ".herald" is checked before its subfolder. A failure to look at either is also reported as a
    // link.
    if (rejectReparsePoint(path)) continue;
    return Error::Wrapping(fmt::format("{}: {}", ErrCachePathIsLink.text, PathText(path)),
                           {Error(ErrCachePathIsLink)});
  }
  return subdir;
}

Result<fs::path> pathInside(const fs::path& dir, std::string_view rel) {
  fs::path joined = dir / PathFromText(rel);
  joined.make_preferred();
  const fs::path out = CleanPath(joined);
  // Unlike resolvePlacedPath, `dir` itself is refused, and `dir` is only cleaned, never
  // canonicalized.
  if (leavesBase(out.lexically_relative(CleanPath(dir))) || out == CleanPath(dir)) {
    return ErrPlacedPathEscapes;
  }
  return out;
}

}  // namespace herald::patch
