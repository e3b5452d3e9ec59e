// The launcher state and the verification memory that unlocks play.
#include <fmt/format.h>

#include "app/app.h"
#include "app/manifest_fingerprint.h"
#include "base/strings.h"
#include "patch/patch.h"

namespace herald::app {
namespace {

// Leaves Verified at its default, so only the explicit "verified" results set it.
LauncherState state(std::string name, std::string message) {
  return {.State = std::move(name), .Message = std::move(message)};
}

// The verification failure's own sentence for the player.
std::string refusalText(const Status& st) {
  // An unsupported-client error with its own non-empty message shows that message; any other error
  // shows its text.
  const auto* unsupported = As<client::ErrUnsupportedClient>(st.error());
  if (unsupported != nullptr && !unsupported->Message.empty()) return unsupported->Message;
  return st.error().Text();
}

bool isKnownKey(std::string_view key) { return key == "live" || key == "test" || key == "local"; }

}  // namespace

// After this, CheckVerifiedForLaunch refuses with errPatchRequiredBeforePlay until the folder is
// verified again.
void App::clearVerification() {
  std::lock_guard lock(stateMu_);
  lastReport_.reset();
  lastPlan_.reset();
  lastManifestFP_.clear();
  lastVerifiedEnv_.clear();
  lastVerifiedRoot_.clear();
}

// Blocks when UpdateRequirement returns a message for this version against the configured minimum.
std::pair<LauncherState, bool> App::updateRequiredState() {
  auto message = UpdateRequirement(version_, getMergedConfig().MinLauncherVersion);
  if (!message) return {LauncherState{}, false};
  return {state("update-required", std::move(*message)), true};
}

// Patch calls this before starting; ApplyUpdate is not gated by it.
Status App::refuseIfUpdateRequired() {
  auto [required, blocked] = updateRequiredState();
  if (!blocked) return Ok();
  // The sentence is the state's own; the sentinel lets callers tell it apart.
  return Error::Wrapping(required.Message, {Error(errLauncherUpdateRequired)});
}

// Precedence: a running patch, then a required update, then the folder itself. Settings that do
// not load as usable fall back to a default-constructed Settings.
LauncherState App::GetLauncherState() {
  ensureOfflineConfig();
  {
    std::lock_guard lock(opsMu_);
    if (patching_) return state("patching", "Patch in progress");
  }
  if (auto [required, blocked] = updateRequiredState(); blocked) return required;

  settings::Settings s;
  {
    std::lock_guard lock(settingsMu_);
    settings::LoadResult loaded = settings_->Load();
    if (loaded.Usable()) s = std::move(loaded.settings);
  }
  return judgeFolder(s);
}

// Checks run in order: folder set, client verified, folder writable, known environment with a
// published manifest, login host, then plan. Only a plan with nothing to do records verification;
// a plan with work erases it.
LauncherState App::judgeFolder(const settings::Settings& s) {
  if (TrimSpace(s.ClientRoot).empty()) {
    if (demoVerified_) {
      return {.State = "verified", .Verified = true, .Message = "Client verified (demo mode)"};
    }
    return state("unconfigured", "Select your EverQuest client folder");
  }
  client::Verification checked = client::Verify(s.ClientRoot);
  if (!checked.status) return state("unsupported", refusalText(checked.status));
  if (Status writable = checkWritable_(PathFromText(checked.info.Root)); !writable) {
    return state("unsupported", writable.error().Text());
  }

  const config::Config cfg = getMergedConfig();
  const std::string& env = s.Environment;
  if (!isKnownKey(env) || !cfg.ManifestPublished(env)) {
    return state("unverified",
                 fmt::format("No server configuration published for {}", cfg.DisplayName(env)));
  }
  // The "local" environment does not need a published login host.
  if (env != "local" && !cfg.LoginHostPublished(env)) {
    return state("unverified", fmt::format("No login host published for {}", cfg.DisplayName(env)));
  }
  client::Verification again = client::Verify(s.ClientRoot);
  if (!again.status) return state("unsupported", again.status.error().Text());

  // Yields the plan, the fingerprint and an optional offline error; any other failure is mapped to
  // a launcher state.
  auto built = buildPlan(false, s, cfg, again.info);
  if (!built) return launcherStateFromManifestErr(built.error());

  std::lock_guard lock(stateMu_);
  lastPlan_ = built->plan;
  // With nothing to do, the folder counts as verified even when the patch server was unreachable,
  // matched against the last release this launcher checked.
  if (built->plan.NothingToDo()) {
    lastReport_ = patch::Report{.Verified = true};
    lastManifestFP_ = built->fingerprint;
    lastVerifiedEnv_ = env;
    lastVerifiedRoot_ = again.info.Root;
    return {.State = "verified",
            .Verified = true,
            .Message = built->offlineErr ? "Patch server unreachable. Your files match the last "
                                           "release this launcher checked."
                                         : "Files verified. Login and zoning are only proven "
                                           "when you connect."};
  }
  // When offline and files differ, the offline error is shown instead of "Patch required".
  if (built->offlineErr) return launcherStateFromManifestErr(*built->offlineErr);
  std::string message = "Patch required before play";
  // The first failure of a previous unverified patch is read before the report is reset, so the
  // player sees why that patch failed.
  if (lastReport_ && !lastReport_->Verified && !lastReport_->Failed.empty()) {
    message = lastReport_->Failed.front().Message;
  }
  lastReport_.reset();
  lastManifestFP_.clear();
  lastVerifiedEnv_.clear();
  lastVerifiedRoot_.clear();
  return state("unverified", std::move(message));
}

// Checks, in order: a verified report exists, its environment and folder match, and a fingerprint
// is present. Then it fetches the manifest again and compares fingerprints, and finally plans the
// folder again. stateMu_ is released before any network or disk work.
Status App::CheckVerifiedForLaunch(const std::string& envKey, const std::string& verifiedRoot) {
  std::string fingerprint;
  {
    std::lock_guard lock(stateMu_);
    if (!lastReport_ || !lastReport_->Verified) {
      return errPatchRequiredBeforePlay;
    }
    if (lastVerifiedEnv_ != envKey || lastVerifiedRoot_ != verifiedRoot) {
      return Error("The server or client folder changed since the last check. Patch again.");
    }
    if (lastManifestFP_.empty()) return errPatchRequiredBeforePlay;
    fingerprint = lastManifestFP_;
  }
  const config::Config cfg = getMergedConfig();
  auto section = cfg.EnvironmentByKey(envKey);
  if (!section || TrimSpace(section->ManifestURL).empty()) {
    return errNoReleasePublished;
  }
  auto loaded = loadManifest(Context::Background(), section->ManifestURL, envKey,
                             cfg.DisplayName(envKey), false);
  if (!loaded) return loaded.error();  // reads as the player's sentence
  HERALD_ASSIGN_OR_RETURN(const std::string current, fingerprintManifest(*loaded->manifest));
  // A different fingerprint means a new release was published; the verification is dropped.
  if (current != fingerprint) {
    clearVerification();
    return errNewPatchPublished;
  }
  // The folder may have changed since it was verified (a file deleted or
  // edited): it is planned again, which the hash record makes cheap for a
  // folder whose files did not change.
  client::Verification checked = client::Verify(verifiedRoot);
  if (!checked.status) return checked.status.error();
  HERALD_ASSIGN_OR_RETURN(const patch::Plan plan,
                          planFolder(Context::Background(), loaded->manifest, checked.info));
  // Any file still needing work drops the verification as well.
  if (!plan.NothingToDo()) {
    clearVerification();
    return errPatchRequiredBeforePlay;
  }
  return Ok();
}

}  // namespace herald::app
