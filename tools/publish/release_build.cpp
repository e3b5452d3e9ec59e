/*
 * Turns a release folder and its inputs into a manifest and the list of payload files to publish.
 * BuildRelease scans and hashes the files in parallel, then merges same-named identical files into
 * one entry placed in several folders. It applies optional classes from the rules and gives each
 * entry every hash its placed paths had before. Retired files come from the previous manifest and
 * the rules. The release is validated as a whole, and on failure offendingFile bisects the entries
 * to name the first one that breaks a rule.
 */
#include "publish/release_build.h"

#include <algorithm>
#include <map>
#include <numeric>
#include <set>

#include <fmt/format.h>

#include "base/parallel_for.h"
#include "base/strings.h"
#include "manifest/errors.h"
#include "publish/progress.h"
#include "publish/release_scan.h"

namespace herald::publish {
namespace {

std::string baseName(std::string_view rel) {
  // "bin/x.dll" gives "x.dll". A path without a slash is returned whole.
  const std::size_t slash = rel.rfind('/');
  return std::string(slash == std::string_view::npos ? rel : rel.substr(slash + 1));
}

std::string parentOf(std::string_view rel) {
  const std::size_t slash = rel.rfind('/');
  // A path without a slash lies in the root, which placements write as ".".
  return slash == std::string_view::npos ? std::string(".") : std::string(rel.substr(0, slash));
}

std::vector<std::string> placedPaths(const manifest::FileEntry& e) {
  std::vector<std::string> out;
  for (const std::string& d : e.Dest) out.push_back(manifest::PlacedPath(d, e.Path));
  return out;
}

// Sorted, without repeats and without `except`: the form hash lists take.
std::vector<std::string> hashList(std::set<std::string> hashes, std::string_view except = {}) {
  // An empty `except` removes nothing. The set arrives by value, so the caller's own set changes
  // only if it was moved in.
  if (!except.empty()) hashes.erase(std::string(except));
  return {hashes.begin(), hashes.end()};
}

// A file with the hash and size of the bytes that were read.
struct Hashed {
  // Points into the vector of scanned files, which must outlive every Hashed.
  const ScannedFile* file;
  std::string sha256;
  std::int64_t size = 0;
};

Result<std::vector<Hashed>> hashAll(const std::vector<ScannedFile>& files,
                                    std::ostream* progressOut) {
  // The total comes from the sizes seen during the scan. The progress counter grows by the bytes
  // actually read.
  const std::uint64_t total =
      std::accumulate(files.begin(), files.end(), std::uint64_t{0},
                      [](std::uint64_t sum, const ScannedFile& f) { return sum + f.size; });
  Progress progress(progressOut, "hashing", files.size(), total);
  // Each worker writes only its own index, so no slot is shared. A slot that is never written
  // keeps the "not hashed" error.
  std::vector<Result<HashedFile>> results(files.size(), Result<HashedFile>(Error("not hashed")));
  ParallelFor(files.size(), [&](std::size_t i) {
    results[i] = ReadHashed(files[i].abs, [&](std::string_view chunk) {
      progress.AddBytes(chunk.size());
      return Ok();
    });
    progress.FileDone();
  });
  progress.Finish();
  std::vector<Hashed> out;
  // Failures are checked in list order after all workers finish, so the error names the first
  // failing file in the list.
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!results[i]) return Error::Wrap(fmt::format("hash {}", files[i].rel), results[i].error());
    out.push_back({&files[i], results[i]->sha256, static_cast<std::int64_t>(results[i]->size)});
  }
  return out;
}

// The entries: one per group of same-named identical files, else one per file.
std::vector<std::pair<manifest::FileEntry, const ScannedFile*>> groupEntries(
    const std::vector<Hashed>& hashed) {
  std::map<std::string, std::vector<const Hashed*>> byName;
  // Groups by base name across all folders. std::map keeps the groups sorted by name.
  for (const Hashed& h : hashed) byName[baseName(h.file->rel)].push_back(&h);
  std::vector<std::pair<manifest::FileEntry, const ScannedFile*>> entries;
  for (const auto& [name, group] : byName) {
    const bool oneContent = std::ranges::all_of(
        group, [&](const Hashed* h) { return h->sha256 == group.front()->sha256; });
    // "x.dll" in the root and in "bin" with equal hashes becomes one entry: Path "x.dll", Dest
    // {".", "bin"}. If the contents differ, each copy keeps its full relative path with Dest ".".
    if (group.size() > 1 && oneContent) {
      manifest::FileEntry e{.Path = name,
                            .Class = "required",
                            .SHA256 = group.front()->sha256,
                            .Size = group.front()->size};
      for (const Hashed* h : group) e.Dest.push_back(parentOf(h->file->rel));
      // The root first, then the folders in order.
      std::ranges::sort(e.Dest, [](const std::string& a, const std::string& b) {
        // "." sorts before every other folder, and the rest sort lexicographically.
        return (a == ".") != (b == ".") ? a == "." : a < b;
      });
      // The group's first file is the one copied as the payload.
      entries.emplace_back(std::move(e), group.front()->file);
      continue;
    }
    for (const Hashed* h : group) {
      entries.emplace_back(manifest::FileEntry{.Path = h->file->rel,
                                               .Class = "required",
                                               .SHA256 = h->sha256,
                                               .Size = h->size,
                                               .Dest = {"."}},
                           h->file);
    }
  }
  // Sorting by Path fixes the entry order whichever branch produced an entry.
  std::ranges::sort(entries, {}, [](const auto& e) { return e.first.Path; });
  return entries;
}

Status applyClasses(manifest::FileEntry& e, const ReleaseRules& rules) {
  if (rules.optional.empty()) return Ok();
  std::size_t matched = 0;
  const std::vector<std::string> placed = placedPaths(e);
  // Counts the placed copies that match the optional patterns.
  for (const std::string& p : placed) matched += manifest::matchesProtected(p, rules.optional);
  if (matched == 0) return Ok();
  // A mandatory file may never become optional, even when a pattern matches it.
  if (std::ranges::find(manifest::mandatoryFiles, e.Path) != manifest::mandatoryFiles.end()) {
    return Error(fmt::format(
        "rules: \"optional\" matches {}, which every release ships as required", e.Path));
  }
  // Either all copies match or none do: an entry placed twice with one match gives 1 of 2 and is
  // refused.
  if (matched != placed.size()) {
    return Error(fmt::format(
        "rules: \"optional\" matches only some copies of {} (placed at {}); one file has one class",
        e.Path, fmt::join(placed, ", ")));
  }
  e.Class = "optional";
  return Ok();
}

// What the previous release placed at one path: its spelling there and every
// hash it knew for the file.
struct Known {
  std::string path;
  std::set<std::string> hashes;
};

// Placed path (lower case) -> what the previous release placed there, or
// retired there: a path shipped again keeps every hash it ever had, so a
// player who skips releases still has each old version recognised.
std::map<std::string, Known> previousHashes(const manifest::Manifest& old) {
  // Keys are lower case, so paths that differ only in case count as one place. For shipped files
  // the last spelling seen is kept; retired entries only fill in a missing spelling.
  std::map<std::string, Known> out;
  for (const manifest::FileEntry& e : old.Files) {
    for (const std::string& p : placedPaths(e)) {
      Known& known = out[ToLowerASCII(p)];
      known.path = p;
      known.hashes.insert(e.SHA256);
      // The old entry's own Previous list is included, so old hashes carry forward from release to
      // release.
      known.hashes.insert(e.Previous.begin(), e.Previous.end());
    }
  }
  for (const manifest::RemoveEntry& r : old.Remove) {
    Known& known = out[ToLowerASCII(r.Path)];
    if (known.path.empty()) known.path = r.Path;
    known.hashes.insert(r.SHA256.begin(), r.SHA256.end());
  }
  return out;
}

// One retired path collected from several sources, keyed by its lower-case form like Known.
struct Retired {
  std::string path;
  std::set<std::string> hashes;
  bool anyContent = false;  // retire whatever the player's copy holds
};

void retire(std::map<std::string, Retired>& out, std::string path, std::set<std::string> hashes,
            bool anyContent) {
  Retired& r = out[ToLowerASCII(path)];
  if (r.path.empty()) r.path = std::move(path);
  r.hashes.insert(hashes.begin(), hashes.end());
  // Once any source asks to retire the path whatever its content, the merged entry stays that way.
  r.anyContent = r.anyContent || anyContent;
}

std::vector<manifest::RemoveEntry> retiredFiles(const manifest::Manifest& m,
                                                const std::optional<manifest::Manifest>& old,
                                                const ReleaseRules& rules,
                                                std::vector<std::string>& notes) {
  std::set<std::string> placedNow;
  for (const manifest::FileEntry& e : m.Files) {
    for (const std::string& p : placedPaths(e)) placedNow.insert(ToLowerASCII(p));
  }
  std::map<std::string, Retired> retired;
  if (old) {
    for (const auto& [lower, known] : previousHashes(*old)) {
      // A path placed last time but not now is retired with every hash known for it.
      if (!placedNow.contains(lower)) retire(retired, known.path, known.hashes, false);
    }
    // Files retired before stay retired for players who skipped a release.
    for (const manifest::RemoveEntry& r : old->Remove) {
      if (placedNow.contains(ToLowerASCII(r.Path))) continue;
      // An old entry with no hashes meant "any content", and it keeps that meaning here.
      retire(retired, r.Path, {r.SHA256.begin(), r.SHA256.end()}, r.SHA256.empty());
    }
  }
  // Removals from the rules apply without a previous manifest and are not compared against the
  // paths placed now.
  for (const manifest::RemoveEntry& r : rules.remove) {
    retire(retired, r.Path, {r.SHA256.begin(), r.SHA256.end()}, r.SHA256.empty());
  }
  const std::vector<std::string> protectedNow = manifest::effectiveProtected(m);
  std::vector<manifest::RemoveEntry> out;
  for (auto& [lower, r] : retired) {
    // A protected or forbidden path is dropped from the retired list with a note instead of
    // failing the build.
    if (manifest::matchesProtected(r.path, protectedNow) ||
        manifest::IsForbiddenPlacedPath(r.path)) {
      notes.push_back(fmt::format("{} is no longer retired: this release protects it", r.path));
      continue;
    }
    out.push_back(
        {.Path = r.path,
         .SHA256 = r.anyContent ? std::vector<std::string>{} : hashList(std::move(r.hashes))});
  }
  return out;
}

// The first file entry that breaks a rule: the shortest prefix of the entries
// that fails with the same message. Validation stops at the first broken
// rule, so the prefixes fail from that entry on.
std::optional<std::string> offendingFile(const manifest::Manifest& m, const Error& failure,
                                         std::string_view environment) {
  // The rules on the mandatory files run after every entry passed: their
  // failures name the file themselves or concern the release as a whole.
  const std::string& message = failure.Text();
  // These failures come from checks on the release as a whole, so no single entry can be named.
  if (As<manifest::ErrMissingRequired>(failure) != nullptr ||
      message == "manifest: mandatory file must have class required" ||
      message == "manifest: dinput8.dll must include . destination") {
    return std::nullopt;
  }
  manifest::Manifest prefix = m;
  // Retired entries are cleared, so only prefixes of the file list are tested.
  prefix.Remove.clear();
  auto failsAt = [&](std::size_t n) {
    prefix.Files.assign(m.Files.begin(), m.Files.begin() + static_cast<std::ptrdiff_t>(n));
    auto status = manifest::Validate(prefix, environment);
    return !status && status.error().Text() == message;
  };
  // If the full list does not reproduce the same message, for example because the fault lies among
  // the retired entries, no file is named.
  if (!failsAt(m.Files.size())) return std::nullopt;
  std::size_t lo = 0, hi = m.Files.size();  // failsAt(hi) holds
  // failsAt(hi) stays true and lo moves only to prefixes that pass. With 10 entries and the first
  // bad one at index 6, every prefix of 7 or more fails, so hi ends at 7 and entry 6 is named.
  while (lo + 1 < hi) {
    const std::size_t mid = (lo + hi) / 2;
    (failsAt(mid) ? hi : lo) = mid;
  }
  // The loop ends with hi - 1 == lo. If that prefix also fails, for example an empty list that
  // already fails, no single entry is to blame.
  if (hi == 0 || failsAt(hi - 1)) return std::nullopt;
  return m.Files[hi - 1].Path;
}

}  // namespace

Result<BuiltRelease> BuildRelease(const ReleaseInputs& in, std::ostream* progress) {
  HERALD_ASSIGN_OR_RETURN(const std::vector<ScannedFile> files,
                          ScanReleaseFolder(in.dir, in.rules.exclude));
  // An empty folder is refused before any hashing starts.
  if (files.empty())
    return Error(fmt::format("release folder {} holds no files", PathText(in.dir)));
  HERALD_ASSIGN_OR_RETURN(const std::vector<Hashed> hashed, hashAll(files, progress));

  BuiltRelease out;
  manifest::Manifest& m = out.manifest;
  m.SchemaVersion = 1;
  m.Environment = in.environment;
  m.GeneratedAt = FormatRFC3339(in.generatedAt);
  m.Source = {in.sourceRepo, in.commit};
  m.BaseURL = in.baseURL;
  m.Protected = in.rules.protectedPatterns;
  // Without a previous manifest the map is empty, so every Previous list stays empty.
  const auto earlier = in.previous ? previousHashes(*in.previous) : std::map<std::string, Known>{};
  for (auto& [entry, source] : groupEntries(hashed)) {
    HERALD_TRY(applyClasses(entry, in.rules));
    std::set<std::string> previous;
    // Collects old hashes over every placement of the entry. hashList then removes the current
    // hash.
    for (const std::string& p : placedPaths(entry)) {
      if (auto it = earlier.find(ToLowerASCII(p)); it != earlier.end()) {
        previous.insert(it->second.hashes.begin(), it->second.hashes.end());
      }
    }
    entry.Previous = hashList(std::move(previous), entry.SHA256);
    // The payload is keyed by the entry's Path, so a file shared by several folders is stored
    // once.
    out.payloads.push_back(
        {.path = entry.Path, .source = source->abs, .sha256 = entry.SHA256, .size = entry.Size});
    m.Files.push_back(std::move(entry));
  }
  // Computed after every entry is added, because it needs the complete set of placed paths and the
  // release's protected patterns.
  m.Remove = retiredFiles(m, in.previous, in.rules, out.notes);

  if (auto valid = manifest::Validate(m, in.environment); !valid) {
    // offendingFile re-validates prefixes of the file list only to name the entry; the error
    // returned wraps the original validation failure.
    if (auto file = offendingFile(m, valid.error(), in.environment)) {
      return Error::Wrap(fmt::format("the release is not valid (file {})", Quote(*file)),
                         valid.error());
    }
    return Error::Wrap("the release is not valid", valid.error());
  }
  return out;
}

}  // namespace herald::publish
