// Apply: swaps the running executable for the staged build and starts it;
// CleanupOld: removes the previous build on the next start.
#include <fmt/format.h>

#include "base/strings.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "selfupdate/applier.h"
#include "selfupdate/errors.h"
#include "selfupdate/internal.h"
#include "selfupdate/release_layout.h"
#include "selfupdate/start_process.h"

namespace herald::selfupdate {
namespace {

using RenameFunc = std::function<Status(const fs::path&, const fs::path&)>;

// Appends to the full file name: "launcher.exe" becomes "launcher.exe.old". Apply, restorePrevious
// and CleanupOld all derive the same path here.
fs::path oldPath(const fs::path& exe) {
  fs::path old = exe;
  old += ".old";
  return old;
}

// `failure`, after renaming the previous build back over `exe`; when that
// fails too, both errors joined (texts on separate lines).
Error restorePrevious(const RenameFunc& rename, const fs::path& exe, Error failure) {
  // The rename back is always attempted. On success the original failure is returned unchanged.
  // Otherwise both errors are wrapped, so either identity can still be found.
  Status back = rename(oldPath(exe), exe);
  if (back) return failure;
  return Error::Wrapping(fmt::format("{}\n{}", failure.Text(), back.error().Text()),
                         {failure, back.error()});
}

// The containing directory is checked before the file itself. A reparse point at either stops the
// install before anything is renamed.
Status rejectExecutableTargets(const fs::path& exe) {
  HERALD_TRY(rejectReparsePoint(exe.parent_path()));
  return rejectReparsePoint(exe);
}

}  // namespace

// Canonical resolves links, so the ".old" file and the swap act on the real file. A failing
// ExePath keeps its text but carries only ErrResolveExecutable.
herald::Result<fs::path> resolveRunningExe(const Applier& applier) {
  auto exe = applier.ExePath ? applier.ExePath() : platform::ExecutablePath();
  if (!exe) return KindCause(ErrResolveExecutable, exe.error());
  auto resolved = platform::Canonical(*exe);
  if (!resolved) return KindError(ErrResolveExecutable, "could not resolve running executable");
  return *resolved;
}

// The record and the staged file are validated again here, at install time, independently of what
// Stage checked.
Status Apply(const Applier& applier, const fs::path& staged, Latest latest) {
  HERALD_TRY(Validate(latest));
  HERALD_TRY(verifyStagedFile(staged, latest));
  HERALD_ASSIGN_OR_RETURN(const fs::path exe, resolveRunningExe(applier));
  if (Status targets = rejectExecutableTargets(exe); !targets) {
    return KindCause(ErrInstall, targets.error());
  }

  // Everything that can take time or fail is done before the running build
  // moves aside: from then on the executable is missing only between two
  // renames.
  const auto sameVolume = applier.SameVolume ? applier.SameVolume : layout::SameVolume;
  // Chooses between renaming the staged file itself and a verified copy beside the executable. A
  // failure here stops the install while the running build is untouched.
  const bool onSameVolume = sameVolume(staged, exe.parent_path());
  auto ready = ReadyBuild::Prepare(staged, exe, onSameVolume, latest);
  if (!ready) {
    return KindError(ErrInstall,
                     fmt::format("install staged executable: {}", ready.error().Text()));
  }

  const RenameFunc rename = applier.Rename ? applier.Rename : RenameFunc(platform::Rename);
  // Once this rename succeeds, exe no longer exists, so each later failure returns through
  // restorePrevious.
  if (Status preserved = rename(exe, oldPath(exe)); !preserved) {
    return KindError(ErrInstall,
                     fmt::format("preserve current executable: {}", preserved.error().Text()));
  }
  if (Status placed = ready->PlaceAt(exe, rename); !placed) {
    return restorePrevious(
        rename, exe,
        KindError(ErrInstall, fmt::format("install staged executable: {}", placed.error().Text())));
  }

  // The new build gets this process's pid first, then RestartArgs in order.
  std::vector<std::string> args = {"--wait-pid", std::to_string(platform::CurrentProcessID())};
  args.insert(args.end(), applier.RestartArgs.begin(), applier.RestartArgs.end());
  const auto exec = applier.Exec ? applier.Exec : StartDetached;
  // A failed start also restores the previous build, renaming "<exe>.old" back over the newly
  // placed file.
  if (Status started = exec(exe, args); !started) {
    return restorePrevious(
        rename, exe,
        KindError(ErrInstall, fmt::format("start updated executable: {}", started.error().Text())));
  }
  // Only a cross-volume install leaves the staged file behind, because the copy was placed
  // instead. A failed removal is ignored.
  if (!onSameVolume) (void)platform::Remove(staged);
  if (applier.Exit) applier.Exit();
  return Ok();
}

// Resolves the executable the same way Apply does, so the ".old" path matches. A failure to
// resolve or to remove is ignored.
void CleanupOld(const Applier& applier) {
  auto exe = resolveRunningExe(applier);
  if (exe) (void)platform::Remove(oldPath(*exe));
}

// A blank StagingDir does nothing, and iteration stops at the first directory error. Only regular
// files that are not symlinks and whose names begin with kStagedPrefix are removed.
void CleanStaged(const Applier& applier) {
  if (TrimSpace(applier.StagingDir).empty()) return;
  std::error_code ec;
  for (fs::directory_iterator it(PathFromText(applier.StagingDir), ec), end; !ec && it != end;
       it.increment(ec)) {
    std::error_code typeEc;
    if (!it->is_regular_file(typeEc) || it->is_symlink(typeEc)) continue;
    if (PathText(it->path().filename()).starts_with(kStagedPrefix)) {
      (void)platform::Remove(it->path());
    }
  }
}

}  // namespace herald::selfupdate
