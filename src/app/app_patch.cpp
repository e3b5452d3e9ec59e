// The patch operation: admission, the background task and its events.
#include <fmt/format.h>

#include "app/app.h"
#include "app/manifest_fingerprint.h"
#include "app/progress_pacer.h"
#include "base/strings.h"
#include "crypto/random.h"
#include "logging/logging.h"
#include "patch/patch.h"

namespace herald::app {
namespace {

// Builds the fields shared by "patch:started" and "patch:done"; finishPatch starts from the same
// object, so both events carry the operation id, environment and client root under the same keys
// and in the same order, since ordered_json keeps insertion order.
nlohmann::ordered_json startedPayload(const std::string& opID, const std::string& env,
                                      const std::string& root) {
  return {{"operationId", opID}, {"environment", env}, {"clientRoot", root}};
}

}  // namespace

// Admission runs in two phases: a quick check under opsMu_, then settings, client verification and
// config read under settingsMu_, then admitPatchLocked checks again under opsMu_, since another
// patch or an update may have started while no lock was held. The id is returned at once; the work
// runs in a background task whose outcome arrives only as "patch:done".
Result<std::string> App::Patch() {
  {
    std::lock_guard lock(opsMu_);
    // An early refusal only: the lock is dropped before the slow checks below, so admitPatchLocked
    // repeats this test.
    if (patching_ || updateApplying_) return errPatchAlreadyRunning;
  }
  HERALD_TRY(refuseIfUpdateRequired());
  // The id ties together the started, progress and done events of this one operation.
  const std::string opID = crypto::RandomHex(16);

  std::string env;
  std::string storedRoot;
  std::string root;
  std::string manifestURL;
  std::string displayName;
  {
    std::lock_guard lock(settingsMu_);
    settings::LoadResult loaded = settings_->Load();
    if (!loaded.Usable()) return loaded.status.error();
    const settings::Settings& s = loaded.settings;
    if (TrimSpace(s.ClientRoot).empty()) return errClientFolderNotConfigured;
    // storedRoot keeps the text as saved, while root is the form Verify returns; admitPatchLocked
    // compares against the saved text, because that is what the settings hold.
    storedRoot = s.ClientRoot;
    client::Verification checked = client::Verify(s.ClientRoot);
    if (!checked.status) return checked.status.error();
    root = checked.info.Root;
    if (Status writable = checkWritable_(PathFromText(root)); !writable) {
      logging::Printf("patch: refused: {}", writable.error().Text());
      return writable.error();
    }
    const config::Config cfg = getMergedConfig();
    env = s.Environment;
    auto section = cfg.EnvironmentByKey(env);
    // A missing section or a blank manifest URL both mean there is no release to patch to.
    if (!section || TrimSpace(section->ManifestURL).empty()) {
      return errNoReleasePublished;
    }
    manifestURL = section->ManifestURL;
    displayName = cfg.DisplayName(env);
  }

  // The context derives from rootCtx_, so BeginShutdown also cancels a running patch; its cancel
  // is kept in patchCancel_ so CancelPatch and a change of environment or folder can stop it too.
  auto [ctx, cancel] = Context::WithCancel(rootCtx_);
  {
    std::lock_guard lock(opsMu_);
    // Runs with opsMu_ held; on refusal the derived context is cancelled at once, since no task
    // will own it.
    if (Status admitted = admitPatchLocked(env, storedRoot); !admitted) {
      cancel();
      return admitted.error();
    }
    // These fields are set together under opsMu_ and cleared together in finishPatch.
    patching_ = true;
    patchCancel_ = cancel;
    patchOpID_ = opID;
    patchEnv_ = env;
    patchClientRoot_ = root;
  }
  logging::Printf("patch: start env={} op={}", env, opID);
  // Emitted before the task is started, so it precedes every progress and done event of the
  // operation.
  emit("patch:started", startedPayload(opID, env, root));
  // Everything is captured by value because the task outlives this call; the task's own context
  // argument is ignored in favour of ctx.
  startTask([this, ctx, cancel, opID, env, root, manifestURL, displayName](const Context&) {
    runPatch(ctx, opID, env, root, manifestURL, displayName);
    cancel();
  });
  return opID;
}

// The caller holds opsMu_; settingsMu_ is taken inside it. The refusals are
// errPatchAlreadyRunning, errCloseClientsBeforePatching, a load error,
// errClientFolderNotConfigured and errClientFolderChanged.
Status App::admitPatchLocked(const std::string& env, const std::string& storedRoot) {
  if (patching_ || updateApplying_) return errPatchAlreadyRunning;
  // A running game reads the files a patch replaces.
  HERALD_ASSIGN_OR_RETURN(const bool running, eqClientsRunning());
  if (running) return errCloseClientsBeforePatching;
  // The environment or its folder may have changed since they were read.
  // Every folder change passes the gate held here, so what is stored now
  // stays until the patch ends.
  std::lock_guard lock(settingsMu_);
  settings::LoadResult now = settings_->Load();
  if (!now.Usable()) return now.status.error();
  if (TrimSpace(now.settings.ClientRoot).empty()) return errClientFolderNotConfigured;
  // Example: if Patch read env "live" but the settings now say "test", or the saved folder text
  // differs at all, the patch is refused with errClientFolderChanged.
  if (now.settings.Environment != env || now.settings.ClientRoot != storedRoot) {
    return errClientFolderChanged;
  }
  return Ok();
}

// Each return path calls finishPatch exactly once, either through fail or at the end, so each
// admitted operation ends with exactly one "patch:done".
void App::runPatch(const Context& ctx, const std::string& opID, const std::string& env,
                   const std::string& root, const std::string& manifestURL,
                   const std::string& displayName) {
  auto fail = [&](const Error& err) { finishPatch(opID, env, root, std::nullopt, err); };
  auto loaded = loadManifest(ctx, manifestURL, env, displayName, true);
  if (!loaded) return fail(loaded.error());
  // The fingerprint is taken from the same manifest the plan is built from; CheckVerifiedForLaunch
  // later compares it with a fresh download to detect a new release.
  auto fingerprint = fingerprintManifest(*loaded->manifest);
  if (!fingerprint) return fail(fingerprint.error());
  client::Info info{.Root = root};
  auto plan = planFolder(ctx, loaded->manifest, info);
  if (!plan) return fail(plan.error());
  logging::Printf("patch: plan fetch={} place={} remove={}", plan->ToFetch.size(),
                  plan->ToPlace.size(), plan->ToRemove.size());

  // The pacer drops events it judges too frequent; each sent event is copied and stamped with the
  // operation's id, environment and root.
  ProgressPacer pacer;
  const patch::EventFunc progress = [&](const patch::Event& e) {
    if (!pacer.ShouldSend(e, ProgressPacer::Clock::now())) return;
    patch::Event filled = e;
    filled.OperationID = opID;
    filled.Environment = env;
    filled.ClientRoot = root;
    emit("patch:progress", patch::ToJSON(filled));
  };
  // When patchApplyHook_ is set it replaces the download engine entirely.
  auto report = patchApplyHook_ ? patchApplyHook_(ctx, *plan, progress)
                                : engineForDownloads().Apply(ctx, *plan, progress);
  if (!report) return fail(report.error());
  {
    // The report and plan are always replaced, but the fingerprint, environment and root only on a
    // verified report; an unverified report alone makes CheckVerifiedForLaunch refuse.
    std::lock_guard lock(stateMu_);
    lastReport_ = *report;
    lastPlan_ = *plan;
    if (report->Verified) {
      lastManifestFP_ = *fingerprint;
      lastVerifiedEnv_ = env;
      lastVerifiedRoot_ = root;
    }
  }
  finishPatch(opID, env, root, *report, std::nullopt);
}

// Copies patchEngine_ and overrides its worker count and rate limit from the current settings, so
// changed download preferences take effect on the next patch without altering the stored engine.
patch::Engine App::engineForDownloads() {
  settings::Settings s;
  {
    std::lock_guard lock(settingsMu_);
    s = settings_->Load().settings;  // a failed load still yields the defaults
  }
  patch::Engine engine = patchEngine_;
  engine.Workers = s.DownloadTransfers;
  // A limit of zero or below leaves the copied downloader as it was. Example: 500 KBps becomes 500
  // * 1000 = 500000 bytes per second, widened to 64 bits before the multiplication.
  if (s.DownloadLimitKBps > 0) {
    // value_or keeps any downloader already configured and only replaces its limit.
    download::Downloader d = engine.Downloader.value_or(download::Downloader{});
    d.Limit = std::make_shared<download::RateLimit>(std::int64_t{s.DownloadLimitKBps} * 1000);
    engine.Downloader = d;
  }
  return engine;
}

// Expects exactly one of report and err; the error branch dereferences err without checking.
void App::finishPatch(const std::string& opID, const std::string& env, const std::string& root,
                      const std::optional<patch::Report>& report, const std::optional<Error>& err) {
  nlohmann::ordered_json done = startedPayload(opID, env, root);
  if (report) {
    done["verified"] = report->Verified;
    const nlohmann::ordered_json full = patch::ToJSON(*report);
    // Only these keys of the full report reach the done event.
    for (const char* key : {"failed", "keptLocal", "keptOwn", "placed", "removed"}) {
      done[key] = full[key];
    }
    // Example: one kept file gives "1 of your own changed files was kept in <root>/.herald/kept";
    // three give "3 ... were kept in".
    if (!report->KeptOwn.empty()) {
      const std::string folder = PathText(PathFromText(root) / ".herald" / "kept");
      const std::size_t n = report->KeptOwn.size();
      done["notice"] = fmt::format("{} of your own changed files {} kept in {}", n,
                                   n == 1 ? "was" : "were", folder);
      for (const std::string& path : report->KeptOwn) {
        logging::Printf("patch: kept the player's own {} in {}", path, folder);
      }
    }
    logging::Printf("patch: done env={} verified={} placed={} removed={} failed={}", env,
                    report->Verified, report->Placed.size(), report->Removed.size(),
                    report->Failed.size());
    for (const patch::Failure& f : report->Failed) {
      logging::Printf("patch: failed {}: {} ({})", f.Path, f.Message, f.Detail);
    }
  } else {
    // An operation-level error becomes a single failure with an empty path, so the done payload
    // has the same shape as a report that failed.
    const patch::Failure f = patch::MakeFailure("", *err);
    done["verified"] = false;
    done["failed"] = nlohmann::ordered_json::array({patch::ToJSON(f)});
    logging::Printf("patch: done env={} failed: {} ({})", env, f.Message, f.Detail);
  }
  // The operation ends before it is announced, so an interface that plays
  // on "patch:done" is not refused as if the patch still ran.
  {
    // Once patchCancel_ is cleared, cancelActivePatch returns false for this operation.
    std::lock_guard lock(opsMu_);
    patching_ = false;
    patchCancel_ = nullptr;
    patchOpID_.clear();
    patchEnv_.clear();
    patchClientRoot_.clear();
  }
  emit("patch:done", done);
}

// The cancel function is copied under opsMu_ and called after the lock is released, so it never
// runs with opsMu_ held. Returns whether a patch was running to cancel.
bool App::cancelActivePatch() {
  CancelFunc cancel;
  {
    std::lock_guard lock(opsMu_);
    cancel = patchCancel_;
  }
  if (!cancel) return false;
  cancel();
  return true;
}

// Cancellation only signals the context; the patch still ends through finishPatch and its
// "patch:done".
bool App::CancelPatch() {
  if (!cancelActivePatch()) return false;
  logging::Printf("patch: cancel requested");
  return true;
}

}  // namespace herald::app
