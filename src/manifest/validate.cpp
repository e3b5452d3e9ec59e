// The manifest's rule set, checked in a fixed order; the first broken rule
// is the answer.
#include <algorithm>
#include <set>

#include "base/case_fold.h"
#include "base/rfc3339.h"
#include "base/strings.h"
#include "base/url.h"
#include "manifest/errors.h"
#include "manifest/manifest.h"

namespace herald::manifest {
namespace {

// True only for exactly `length` characters drawn from 0-9 and a-f. Uppercase hex of the right
// length is refused.
bool isLowerHex(std::string_view s, std::size_t length) {
  return s.size() == length && std::all_of(s.begin(), s.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

bool isHash(std::string_view s) { return isLowerHex(s, 64); }

// Every element a hash other than `excluded`, in strictly ascending byte order.
bool validHashList(const std::vector<std::string>& hashes, std::string_view excluded = {}) {
  // Each element must be strictly greater than the one before, so a single comparison refuses both
  // disorder and duplicates. An empty list passes.
  for (std::size_t i = 0; i < hashes.size(); ++i) {
    if (!isHash(hashes[i]) || hashes[i] == excluded) return false;
    if (i > 0 && !(hashes[i - 1] < hashes[i])) return false;
  }
  return true;
}

bool contains(const std::vector<std::string>& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

bool validSegment(std::string_view segment) {
  // The rules applied in order: non-empty, not a dot segment, no control byte or any of the listed
  // punctuation, no trailing dot or space, no tilde followed by a digit, and not a reserved device
  // name.
  if (segment.empty() || segment == "." || segment == "..") return false;
  // Control characters are refused as well: Windows does not allow them in
  // names, and a NUL would cut the path short at the system call.
  for (char c : segment) {
    if (static_cast<unsigned char>(c) < 0x20 ||
        std::string_view(":#<>\"|?*").find(c) != std::string_view::npos) {
      return false;
    }
  }
  // Only a tilde followed directly by a digit is refused. For example, "a~1" fails while "a~" and
  // "a~b" pass.
  if (segment.back() == '.' || segment.back() == ' ') return false;
  // "PROGRA~1"-style short names could alias another file.
  if (const std::size_t tilde = segment.find('~');
      tilde != std::string_view::npos && tilde + 1 < segment.size() && segment[tilde + 1] >= '0' &&
      segment[tilde + 1] <= '9') {
    return false;
  }
  return !IsReservedDeviceName(segment);
}

// A relative path with "/" separators whose every segment is valid. Since "."
// and ".." segments are refused, no such path can leave its root.
bool validRelativePath(std::string_view path) {
  if (path.empty() || path.find('\\') != std::string_view::npos || path.front() == '/') {
    return false;
  }
  // A drive prefix such as "C:x" is refused here, before the segments are examined.
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z'))) {
    return false;
  }
  // Splits on "/". For "a/b", slash=1 yields "a", then start=2 and find returns npos, so substr
  // takes the rest, "b". A trailing slash or "a//b" produces an empty segment, which fails.
  for (std::size_t start = 0;;) {
    const std::size_t slash = path.find('/', start);
    if (!validSegment(path.substr(start, slash - start))) return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

Status validateHeader(const Manifest& m, std::string_view expectedEnvironment) {
  if (m.SchemaVersion != 1) return Error("manifest: schemaVersion must be 1");
  if (m.Environment != "live" && m.Environment != "test" && m.Environment != "local") {
    return Error("manifest: environment must be live, test, or local");
  }
  // An empty expectedEnvironment skips this match, so any of the three environments is accepted.
  if (!expectedEnvironment.empty() && m.Environment != expectedEnvironment) {
    return Error("manifest: environment does not match expected");
  }
  if (TrimSpace(m.Source.Repo).empty()) return Error("manifest: source.repo must not be empty");
  if (!isLowerHex(m.Source.Commit, 40)) {
    return Error("manifest: source.commit must be 40 lowercase hex characters");
  }
  const auto generated = ParseRFC3339(m.GeneratedAt);
  if (TrimSpace(m.GeneratedAt).empty() || !generated || generated->IsZero()) {
    return Error("manifest: generatedAt must be a non-zero RFC3339 timestamp");
  }
  const auto base = ParseURL(m.BaseURL);
  if (!base || (base->scheme != "http" && base->scheme != "https") || base->host.empty() ||
      !m.BaseURL.ends_with('/')) {
    return Error("manifest: baseUrl must be an absolute http(s) URL ending with /");
  }
  return Ok();
}

// The sets kept across all file entries.
struct Seen {
  // Compared exactly, so "A.dll" and "a.dll" are not duplicates here.
  std::set<std::string> filePaths;    // exact
  // Case-folded placed paths from every file entry. validateRemove reads this set, so it is
  // complete only after all files are checked.
  std::set<std::string> placedPaths;  // lower case
};

Status validateFile(const FileEntry& f, const std::vector<std::string>& protectedPatterns,
                    Seen& seen) {
  if (!validRelativePath(f.Path)) return Error("manifest: invalid file path");
  if (!seen.filePaths.insert(f.Path).second) return Error("manifest: duplicate file path");
  if (f.Class != "required" && f.Class != "optional") {
    return Error("manifest: class must be required or optional");
  }
  if (!isHash(f.SHA256)) return Error("manifest: sha256 must be 64 lowercase hex characters");
  if (!validHashList(f.Previous, f.SHA256)) {
    return Error(
        "manifest: previous must be sorted, unique 64 lowercase hex hashes other than sha256");
  }
  if (f.Size < 0) return Error("manifest: size must be non-negative");
  if (f.Dest.empty()) return Error("manifest: dest must not be empty");
  // Local to this entry: destinations differing only in case, such as "Resources" and "resources",
  // fail before any dest path is validated.
  std::set<std::string> dests;
  for (const std::string& dest : f.Dest) {
    if (!dests.insert(FoldCase(dest)).second) {
      return Error("manifest: duplicate placed path");
    }
    // "." is accepted as a destination even though it would fail validRelativePath.
    if (dest != "." && !validRelativePath(dest)) return Error("manifest: invalid dest path");
  }
  const bool dbExport =
      std::find(dbExportFiles.begin(), dbExportFiles.end(), f.Path) != dbExportFiles.end();
  // Both destinations must be spelled exactly "." and "Resources", because contains compares
  // case-sensitively.
  if (dbExport && !(contains(f.Dest, ".") && contains(f.Dest, "Resources"))) {
    return Error("manifest: DB export file must have both . and Resources destinations");
  }
  for (const std::string& dest : f.Dest) {
    const std::string placed = PlacedPath(dest, f.Path);
    // Shared across entries, so two files landing on the same placed path in any letter case
    // conflict. The first one wins and the second fails.
    if (!seen.placedPaths.insert(FoldCase(placed)).second) {
      return Error("manifest: duplicate placed path");
    }
    if (IsForbiddenPlacedPath(placed)) {
      return Error("manifest: placed path targets eqgame.exe, eqhost.txt, or .herald");
    }
    if (matchesProtected(placed, protectedPatterns)) {
      return Error("manifest: placed path matches protected glob");
    }
  }
  return Ok();
}

Status validateRemove(const RemoveEntry& r, const std::vector<std::string>& protectedPatterns,
                      const Seen& seen, std::set<std::string>& removePaths) {
  if (!validRelativePath(r.Path)) return Error("manifest: invalid remove path");
  // Folded once and used both for duplicate removals and for the clash with placed paths. Removing
  // "A.txt" fails when a file places "a.txt".
  const std::string lowered = FoldCase(r.Path);
  if (!removePaths.insert(lowered).second) return Error("manifest: duplicate remove path");
  if (IsForbiddenPlacedPath(r.Path) || matchesProtected(r.Path, protectedPatterns)) {
    return Error(
        "manifest: remove path targets eqgame.exe, eqhost.txt, .herald, or a protected file");
  }
  if (seen.placedPaths.contains(lowered)) {
    return Error("manifest: remove path is also placed by files");
  }
  // No hash is excluded here, and an empty list passes.
  if (!validHashList(r.SHA256)) {
    return Error("manifest: remove sha256 must be sorted, unique 64 lowercase hex hashes");
  }
  return Ok();
}

Status validateMandatory(const Manifest& m, std::string_view name) {
  // Finds the first entry whose Path equals `name` exactly; a differently cased entry counts as
  // missing.
  const auto entry = std::find_if(m.Files.begin(), m.Files.end(),
                                  [&](const FileEntry& f) { return f.Path == name; });
  if (entry == m.Files.end()) return MissingRequired(std::string(name));
  if (entry->Class != "required") {
    return Error("manifest: mandatory file must have class required");
  }
  // Beyond being required, dinput8.dll must include "." among its destinations.
  if (name == "dinput8.dll" && !contains(entry->Dest, ".")) {
    return Error("manifest: dinput8.dll must include . destination");
  }
  const bool dbExport =
      std::find(dbExportFiles.begin(), dbExportFiles.end(), name) != dbExportFiles.end();
  if (dbExport && !(contains(entry->Dest, ".") && contains(entry->Dest, "Resources"))) {
    return Error("manifest: DB export file must have both . and Resources destinations");
  }
  return Ok();
}

}  // namespace

Status Validate(const Manifest& m, std::string_view expectedEnvironment) {
  HERALD_TRY(validateHeader(m, expectedEnvironment));
  // Computed once and shared by the file and remove checks.
  const std::vector<std::string> protectedPatterns = effectiveProtected(m);
  Seen seen;
  // Files are checked before removals because validateRemove needs the complete placed-path set.
  // Mandatory files come last, so a manifest with both a bad entry and a missing file reports the
  // bad entry.
  for (const FileEntry& f : m.Files) HERALD_TRY(validateFile(f, protectedPatterns, seen));
  std::set<std::string> removePaths;
  for (const RemoveEntry& r : m.Remove) {
    HERALD_TRY(validateRemove(r, protectedPatterns, seen, removePaths));
  }
  for (std::string_view name : mandatoryFiles) HERALD_TRY(validateMandatory(m, name));
  return Ok();
}

}  // namespace herald::manifest
