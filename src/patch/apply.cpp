// Engine::Apply: downloads the missing payloads into the folder's cache
// (several at once, fetch_step.cpp), places each file through a verified
// write, retires old files, then proves the result. Everything after the
// download runs on the caller's thread, one file at a time.
#include <unordered_set>

#include <fmt/format.h>

#include "patch/apply_run.h"
#include "patch/backup.h"
#include "patch/fetch_step.h"
#include "patch/in_use.h"
#include "patch/patch.h"
#include "patch/paths.h"
#include "patch/place.h"
#include "patch/spellings.h"
#include "platform/file.h"
#include "platform/syserror.h"

namespace herald::patch {
namespace {

bool isCached(const fs::path& file, std::int64_t size) {
  auto info = platform::Lstat(file);
  return info && info->isRegular && info->size == static_cast<std::uint64_t>(size);
}

// The bytes a run may still write: payloads not yet cached, a temporary copy
// of every placed file, and a stock copy of every present file without a
// backup yet. A cautious upper bound: replaced files free their space only
// after the run.
std::uint64_t bytesNeeded(const fs::path& root, const fs::path& cache, const Plan& plan) {
  std::uint64_t needed = 0;
  for (const FetchItem& item : plan.ToFetch) {
    if (!isCached(cacheFileOf(cache, item.SHA256), item.Size)) {
      needed += static_cast<std::uint64_t>(item.Size);
    }
  }
  for (const PlaceItem& item : plan.ToPlace) {
    needed += static_cast<std::uint64_t>(item.Size);
    auto present = platform::Lstat(item.DestPath);
    if (!present || !present->isRegular) continue;
    auto backup = originalBackup(root, item.PlacedRel);
    if (backup && !*backup) needed += present->size;
  }
  return needed;
}

Status checkSpace(const Engine& engine, const fs::path& root, const fs::path& cache,
                  const Plan& plan) {
  const std::uint64_t needed = bytesNeeded(root, cache, plan);
  if (needed == 0) return Ok();
  // The check only spares the player a half-done run: when the volume
  // cannot be asked, the run goes ahead and a full disk fails it as usual.
  auto available = engine.FreeSpace ? engine.FreeSpace(root) : platform::AvailableSpace(root);
  if (!available) return Ok();
  if (*available < needed) return NotEnoughSpaceError({needed, *available});
  return Ok();
}

class applier : public applyRun {
 public:
  // Payloads whose download failed; their placements are not attempted.
  std::unordered_set<std::string> unfetched;

  // Sends "failed" with the sentence for the context's end.
  Report stopped() {
    send("failed", {}, 0, 0, UserMessage(*ctx.Err()));
    return std::move(report);
  }

  // Each step answers false when the context ended and the run must stop.
  bool place(const fs::path& cache) {
    const auto total = static_cast<std::int64_t>(plan.ToPlace.size());
    std::int64_t placed = 0;
    for (const PlaceItem& item : plan.ToPlace) {
      if (ctx.Err()) return false;
      // The download's failure already names this file for the player.
      if (unfetched.contains(item.SHA256)) {
        coverFailure(item.PlacedRel);
        continue;
      }
      if (Status st = placeOne(item, cache, placed, total); !st) record(item.PlacedRel, st.error());
    }
    return true;
  }

  bool remove() {
    if (!report.Failed.empty() || plan.ToRemove.empty()) return true;
    const auto total = static_cast<std::int64_t>(plan.ToRemove.size());
    send("removing", {}, 0, total);
    std::int64_t handled = 0;
    for (const RemoveItem& item : plan.ToRemove) {
      if (ctx.Err()) return false;
      send("removing", item.PlacedRel, handled++, total);
      if (Status st = removeRetired(root, item.PlacedRel, item.SHA256, protectedPatterns); !st) {
        record(item.PlacedRel, nameHolders(st.error(), item.AbsPath));
      } else {
        report.Removed.push_back(item.PlacedRel);
      }
    }
    return true;
  }

 private:
  Status placeOne(const PlaceItem& item, const fs::path& cache, std::int64_t& placed,
                  std::int64_t total) {
    HERALD_ASSIGN_OR_RETURN(const fs::path dest,
                            validatePlacedPath(root, item.PlacedRel, protectedPatterns));
    const fs::path source = cacheFileOf(cache, item.SHA256);
    send("placing", item.PlacedRel, placed, total);
    std::vector<std::string> known = item.Previous;
    known.push_back(item.SHA256);
    if (!item.OtherSpellings.empty()) {
      HERALD_ASSIGN_OR_RETURN(
          const std::vector<std::string> keptOwn,
          foldSpellings(root, item.PlacedRel, dest, item.OtherSpellings, known));
      report.KeptOwn.insert(report.KeptOwn.end(), keptOwn.begin(), keptOwn.end());
    }
    if (item.Class == "optional") {
      // The player may have put their own file there since planning.
      HERALD_ASSIGN_OR_RETURN(const ExistingFile now,
                              existingFileMatches(dest, item.SHA256, item.Size));
      if (now.matches) {
        markVerified(item.PlacedRel);
        return Ok();
      }
      if (now.exists) {
        HERALD_ASSIGN_OR_RETURN(const bool earlierRelease, item.Previous.empty()
                                                               ? Result<bool>(false)
                                                               : hashIn(dest, item.Previous));
        if (!earlierRelease) {
          report.KeptLocal.push_back(item.PlacedRel);
          return Ok();
        }
      }
    }
    HERALD_TRY(rejectSymlinkPlacement(dest));
    auto cached = existingFileMatches(source, item.SHA256, item.Size);
    if (!cached || !cached->matches) return Error("cache payload missing or corrupt");
    HERALD_TRY(backupBeforePlacing(root, item.PlacedRel, dest, item.Previous));
    HERALD_ASSIGN_OR_RETURN(const bool keptOwn, keepOwnCopy(root, item.PlacedRel, dest, known));
    if (keptOwn) report.KeptOwn.push_back(item.PlacedRel);
    if (Status st = placeFromCache(source, dest, item.SHA256, item.Size); !st) {
      return st.error();
    }
    send("verifying", item.PlacedRel);
    HERALD_ASSIGN_OR_RETURN(const ExistingFile after,
                            existingFileMatches(dest, item.SHA256, item.Size));
    if (!after.matches) return Error("hash mismatch after placement");
    report.Placed.push_back(item.PlacedRel);
    markVerified(item.PlacedRel);
    send("placing", item.PlacedRel, ++placed, total);
    return Ok();
  }
};

}  // namespace

Result<Report> Engine::Apply(const Context& ctx, const patch::Plan& plan,
                             const EventFunc& onEvent) const {
  if (!plan.Manifest) return Error("patch: plan is nil");
  fs::path root = plan.ClientRoot;
  if (root.empty()) {
    std::error_code ec;
    HERALD_ASSIGN_OR_RETURN(root, canonicalClientRoot(fs::current_path(ec)));
  }
  applier run{{.ctx = ctx,
               .plan = plan,
               .onEvent = onEvent,
               .root = root,
               .protectedPatterns = manifest::effectiveProtected(*plan.Manifest),
               .report = {.KeptLocal = plan.KeptLocal}}};

  if (!plan.NothingToDo()) {
    auto cache = validateHeraldSubdir(root, "cache");
    if (cache) {
      if (Status made = platform::MakeDirs(*cache); !made) cache = made.error();
    }
    if (!cache) return Error::Wrap("patch: cache dir", cache.error());
    if (Status room = checkSpace(*this, root, *cache, plan); !room) {
      run.record("", room.error());
      run.send("failed", {}, 0, 0, run.report.Failed.front().Message);
      return std::move(run.report);
    }
    run.send("downloading", {}, 0, plan.TotalBytes);
    const int transfers = Workers > 0 ? Workers : kDefaultTransfers;
    if (!fetchPayloads(run, downloader(), *cache, transfers, run.unfetched)) return run.stopped();
    run.send("placing", {}, 0, static_cast<std::int64_t>(plan.ToPlace.size()));
    if (!run.place(*cache)) return run.stopped();
    if (!run.remove()) return run.stopped();
  }

  run.countHashes();
  const bool mandatory = run.verifyMandatory();
  const bool satisfied = run.verifySatisfied();
  const bool removed = run.verifyRemoved();
  run.report.Verified = mandatory && satisfied && removed && run.report.Failed.empty();
  if (run.report.Verified) {
    pruneCache(root, *plan.Manifest);
    pruneTemps(root, *plan.Manifest);
    run.send("done", {}, 0, 0, "files placed and verified");
  } else {
    run.send("failed", {}, 0, 0,
             run.report.Failed.empty() ? "patch incomplete" : run.report.Failed.front().Message);
  }
  return std::move(run.report);
}

}  // namespace herald::patch
