/*
 * Writes a built release as a new folder. Names are checked first. Then every payload is copied in
 * parallel into a staging folder beside the target, and each copy is re-hashed against the hash
 * the manifest was made from. After that the manifest is written, the staging folder is synced and
 * it is renamed onto the target. A scope-exit guard removes the staging folder unless the rename
 * succeeded. All copy workers share one Progress. AssetFileName flattens each payload path into a
 * single file name, which is why every payload lies at the top of the folder.
 */
#include "publish/release_folder.h"

#include <map>
#include <numeric>
#include <system_error>

#include <fmt/format.h>

#include "base/parallel_for.h"
#include "base/scope_exit.h"
#include "base/strings.h"
#include "platform/atomic_file.h"
#include "platform/file.h"
#include "platform/syserror.h"
#include "publish/progress.h"
#include "publish/release_scan.h"

namespace herald::publish {
namespace {

namespace fs = std::filesystem;

// Published files are read by whatever serves them.
constexpr unsigned kFileMode = 0644;
constexpr unsigned kFolderMode = 0755;

// Refuses two payloads (or a payload and the manifest) that would share a
// file name, also on a file system that ignores letter case.
Status checkNames(const BuiltRelease& release) {
  // The manifest and signature names are taken before any payload, so a payload whose asset name
  // equals one of them is refused too. Keys are lowercased, so flattening and case both count:
  // "Data/x" becomes "data__x", and so does a root file named "data__X", and the two clash.
  std::map<std::string, std::string> taken{
      {ToLowerASCII(kManifestFileName), "the manifest"},
      {ToLowerASCII(std::string(kManifestFileName) + ".sig"), "the manifest's signature"}};
  for (const Payload& p : release.payloads) {
    auto [it, fresh] = taken.emplace(ToLowerASCII(AssetFileName(p.path)), p.path);
    if (!fresh) {
      return Error(fmt::format("{} and {} would be published under one name, {}", Quote(p.path),
                               it->second, Quote(AssetFileName(p.path))));
    }
  }
  return Ok();
}

// Copies one payload, checking that the bytes are still the ones the
// manifest was made from.
Status copyPayload(const Payload& p, const fs::path& target, Progress& progress) {
  // The staging folder is new and names were checked, so the exclusive create only fails if
  // something unexpected already sits at the target.
  HERALD_ASSIGN_OR_RETURN(
      platform::File out,
      platform::File::Create(target, platform::OpenMode::kCreateExclusive, kFileMode));
  // The bytes are hashed as they are written, so the check below covers exactly what was copied,
  // not a second read of the source.
  HERALD_ASSIGN_OR_RETURN(const HashedFile copied, ReadHashed(p.source, [&](std::string_view b) {
                            progress.AddBytes(b.size());
                            return out.Write(b);
                          }));
  // Data is synced before the folder is renamed into place, so the published folder does not hold
  // unflushed payloads.
  HERALD_TRY(out.Sync());
  HERALD_TRY(out.Close());
  // Payload.size is signed and HashedFile.size unsigned, hence the cast. A size or hash mismatch
  // means the source changed after BuildRelease hashed it.
  if (copied.sha256 != p.sha256 || copied.size != static_cast<std::uint64_t>(p.size)) {
    return Error(
        fmt::format("{} changed while the release was being made; run again", PathText(p.source)));
  }
  return Ok();
}

}  // namespace

std::string AssetFileName(std::string_view path) { return ReplaceAll(path, "/", "__"); }

Status WriteReleaseFolder(const fs::path& out, const BuiltRelease& release,
                          std::ostream* progressOut) {
  HERALD_TRY(checkNames(release));
  // Any successful Lstat, even of a link, means the name is taken. Errors other than "does not
  // exist" are passed on unchanged.
  if (auto info = platform::Lstat(out); info) {
    return Error(
        fmt::format("{} already exists; publish each release into a new folder", PathText(out)));
  } else if (!platform::IsNotExist(info.error())) {
    return info.error();
  }
  // A bare folder name has no parent path, so "." lets MakeDirs and the final SyncDir work on the
  // current folder.
  const fs::path parent = out.has_parent_path() ? out.parent_path() : fs::path(".");
  HERALD_TRY(platform::MakeDirs(parent, kFolderMode));
  const fs::path staging = platform::TempNameFor(out);
  HERALD_TRY(platform::MakeDirs(staging, kFolderMode));
  bool committed = false;
  // The guard runs on every early return. Removal errors are ignored so they never hide the error
  // being returned.
  ScopeExit cleanup([&] {
    std::error_code ignored;
    if (!committed) fs::remove_all(staging, ignored);
  });

  const std::uint64_t total = std::accumulate(
      release.payloads.begin(), release.payloads.end(), std::uint64_t{0},
      [](std::uint64_t sum, const Payload& p) { return sum + static_cast<std::uint64_t>(p.size); });
  Progress progress(progressOut, "copying", release.payloads.size(), total);
  // Each worker writes only its own slot, so no locking is needed. After all copies end, the first
  // failure in payload order is reported, even if another failed earlier in time.
  std::vector<Status> copied(release.payloads.size());
  ParallelFor(release.payloads.size(), [&](std::size_t i) {
    const Payload& p = release.payloads[i];
    copied[i] = copyPayload(p, staging / PathFromText(AssetFileName(p.path)), progress);
    progress.FileDone();
  });
  progress.Finish();
  for (std::size_t i = 0; i < copied.size(); ++i) {
    if (!copied[i]) {
      return Error::Wrap(fmt::format("copy {}", release.payloads[i].path), copied[i].error());
    }
  }

  HERALD_TRY(platform::WriteFileAtomic(staging / kManifestFileName,
                                       manifest::Serialize(release.manifest), {}, kFileMode));
  // The staging folder is synced so its entries exist on disk before the rename. The parent is
  // then synced so the rename itself is durable.
  HERALD_TRY(platform::SyncDir(staging));
  HERALD_TRY(platform::Rename(staging, out));
  // This is set before the parent sync: the staging name no longer exists after the rename, and a
  // failing sync must not try to remove it.
  committed = true;
  return platform::SyncDir(parent);
}

}  // namespace herald::publish
