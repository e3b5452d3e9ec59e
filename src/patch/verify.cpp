// The final verification of an application: the mandatory files, the files
// that were already in place, and the retired files. Every shipped file it
// looks at is hashed again, so a verified report proves the bytes.
#include <unordered_map>

#include "manifest/manifest.h"
#include "patch/apply_run.h"
#include "patch/backup.h"
#include "patch/paths.h"

namespace herald::patch {
namespace {

// Hashes the placed path `rel` of `entry` against the entry; a match joins
// VerifiedPaths, a mismatch or absence records `mismatch`.
void checkPlaced(applyRun& run, const manifest::FileEntry& entry, const std::string& rel,
                 std::string_view mismatch) {
  auto dest = validatePlacedPath(run.root, rel, run.protectedPatterns);
  if (!dest) return run.record(rel, dest.error());
  run.send("hashing", rel, run.hashed++, run.toHash);
  auto found = existingFileMatches(*dest, entry.SHA256, entry.Size);
  if (!found) return run.record(rel, found.error());
  if (!found->matches) return run.record(rel, Error(std::string(mismatch)));
  run.markVerified(rel);
}

}  // namespace

void applyRun::countHashes() {
  toHash = static_cast<std::int64_t>(plan.Satisfied.size());
  for (std::string_view name : manifest::mandatoryFiles) {
    auto entry = std::ranges::find(plan.Manifest->Files, name, &manifest::FileEntry::Path);
    if (entry != plan.Manifest->Files.end()) toHash += std::ssize(entry->Dest);
  }
}

bool applyRun::verifyMandatory() {
  const std::size_t before = report.Failed.size();
  const manifest::Manifest& m = *plan.Manifest;
  for (std::string_view name : manifest::mandatoryFiles) {
    auto entry = std::ranges::find(m.Files, name, &manifest::FileEntry::Path);
    if (entry == m.Files.end()) {
      record(std::string(name), Error("mandatory file missing from manifest"));
      continue;
    }
    for (const std::string& dest : entry->Dest) {
      if (ctx.Err()) return false;
      checkPlaced(*this, *entry, manifest::PlacedPath(dest, entry->Path),
                  "mandatory file missing or failed verification");
    }
  }
  return report.Failed.size() == before;
}

bool applyRun::verifySatisfied() {
  const std::size_t before = report.Failed.size();
  // The first entry, in document order, that places each path.
  std::unordered_map<std::string, const manifest::FileEntry*> owner;
  for (const manifest::FileEntry& entry : plan.Manifest->Files) {
    for (const std::string& dest : entry.Dest) {
      owner.try_emplace(manifest::PlacedPath(dest, entry.Path), &entry);
    }
  }
  for (const std::string& rel : plan.Satisfied) {
    if (ctx.Err()) return false;
    auto found = owner.find(rel);
    if (found == owner.end()) continue;
    checkPlaced(*this, *found->second, rel, "existing file failed verification");
  }
  return report.Failed.size() == before;
}

bool applyRun::verifyRemoved() {
  const std::size_t before = report.Failed.size();
  for (const manifest::RemoveEntry& entry : plan.Manifest->Remove) {
    auto path = validatePlacedPath(root, entry.Path, protectedPatterns);
    if (!path) {
      record(entry.Path, path.error());
      continue;
    }
    auto state = retiredState(root, entry.Path, *path, entry.SHA256);
    if (!state) {
      record(entry.Path, state.error());
    } else if (state->retire || state->stock) {
      // Still to be moved aside, or a stock copy that is not back in place.
      record(entry.Path, Error("retired file still present"));
    }
  }
  return report.Failed.size() == before;
}

}  // namespace herald::patch
