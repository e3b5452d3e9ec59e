// Launcher updates: the stored check result, checks that share one request,
// the installation and the events that report them.
#include "app/app.h"
#include "base/scope_exit.h"
#include "logging/logging.h"
#include "platform/file.h"
#include "selfupdate/restart.h"
#include "version/version.h"

namespace herald::app {
namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kDefaultUpdatePollInterval = 6h;
constexpr std::chrono::milliseconds kDefaultUpdateApplyTimeout = 10min;

constexpr std::string_view kDevBuildRefusal = "Updates are disabled in development builds.";
constexpr std::string_view kBusyRefusal =
    "Launcher is busy. Try again after patching or launching finishes.";
constexpr std::string_view kNothingToInstall = "No launcher update is available.";

}  // namespace

std::chrono::milliseconds App::updatePollIntervalOrDefault() const {
  return updatePollInterval_.count() > 0 ? updatePollInterval_ : kDefaultUpdatePollInterval;
}

void App::SetRestartArguments(std::vector<std::string> args) {
  if (updateApplier_) updateApplier_->RestartArgs = std::move(args);
}

selfupdate::Result App::GetUpdateState() {
  std::lock_guard lock(updateMu_);
  return lastUpdate_;
}

bool App::lastUpdateAvailable() {
  std::lock_guard lock(updateMu_);
  return lastUpdate_.Available;
}

void App::storeUpdateResult(const selfupdate::Result& result) {
  std::lock_guard lock(updateMu_);
  if (result.Available && lastUpdate_.Available) {
    // A check that finds an older release than the one already found (a
    // mirror lagging behind) does not take the offer back; a fresh record of
    // the same version (a corrected one) replaces it.
    auto found = version::Parse(result.Latest.Version);
    auto kept = version::Parse(lastUpdate_.Latest.Version);
    if (!found || !kept || version::Compare(*found, *kept) < 0) return;
  }
  lastUpdate_ = result;
}

App::UpdateCheck App::CheckForUpdate() {
  {
    std::unique_lock lock(updateCheckMu_);
    if (updateCheckInFlight_) {
      auto waiter = std::make_shared<std::promise<UpdateCheck>>();
      std::future<UpdateCheck> answer = waiter->get_future();
      updateCheckWaiters_.push_back(std::move(waiter));
      lock.unlock();
      return answer.get();
    }
    updateCheckInFlight_ = true;
  }

  selfupdate::Checker checker;
  checker.URL = selfupdate::MetadataURL();
  checker.Current = version_;
  auto checked = selfupdate::Check(checker, rootCtx_);
  std::optional<Error> err;
  if (!checked) {
    logging::Printf("update: check failed: {}", checked.error().Text());
    err = Error(selfupdate::UserMessage(&checked.error()));
  } else {
    storeUpdateResult(*checked);
    if (lastUpdateAvailable()) emitUpdate("update:available", selfupdate::ToJSON(GetUpdateState()));
  }

  std::vector<std::shared_ptr<std::promise<UpdateCheck>>> waiters;
  {
    std::lock_guard lock(updateCheckMu_);
    updateCheckInFlight_ = false;
    waiters.swap(updateCheckWaiters_);
  }
  UpdateCheck answer{GetUpdateState(), err};
  for (auto& waiter : waiters) waiter->set_value(answer);
  return answer;
}

Status App::failUpdate(const std::string& message) {
  emitUpdate("update:failed", {{"message", message}});
  return Error(message);
}

void App::emitUpdate(std::string_view event, const nlohmann::ordered_json& payload) {
  if (updateEmit_) {
    updateEmit_(event, payload);
    return;
  }
  emit(event, payload);
}

Status App::ApplyUpdate() {
  if (version::IsDev(version_)) return failUpdate(std::string(kDevBuildRefusal));
  {
    std::lock_guard lock(opsMu_);
    if (patching_ || updateApplying_) return failUpdate(std::string(kBusyRefusal));
    updateApplying_ = true;
  }
  // The operation stays marked after a successful installation: this
  // launcher is closing, and nothing may start while it does.
  bool installedNow = false;
  const ScopeExit clearApplying([this, &installedNow] {
    if (installedNow) return;
    std::lock_guard lock(opsMu_);
    updateApplying_ = false;
  });

  const selfupdate::Result stored = GetUpdateState();
  if (!stored.Available) return failUpdate(std::string(kNothingToInstall));
  if (!updateApplier_) {
    // Without a per-user folder there is nowhere to stage.
    const Error missing = selfupdate::ErrInstall;
    logging::Printf("update: download failed: {}: no staging folder", missing.Text());
    return failUpdate(selfupdate::UserMessage(&missing));
  }

  const auto limit =
      updateApplyTimeout_.count() > 0 ? updateApplyTimeout_ : kDefaultUpdateApplyTimeout;
  auto [ctx, cancel] = Context::WithTimeout(rootCtx_, limit);
  const ScopeExit cancelOnExit([cancel] { cancel(); });

  auto staged = selfupdate::Stage(
      *updateApplier_, ctx, stored.Latest, [this](std::int64_t done, std::int64_t total) {
        emitUpdate("update:progress", {{"done", done}, {"total", total}});
      });
  if (!staged) {
    logging::Printf("update: download failed: {}", staged.error().Text());
    return failUpdate(selfupdate::UserMessage(&staged.error()));
  }
  // Known before the installation starts the new build and asks this one
  // to close.
  {
    auto exe = executablePath_();
    if (exe) {
      auto canonical = platform::Canonical(*exe);
      std::lock_guard lock(updateMu_);
      installed_ = InstalledUpdate{.exe = canonical ? *canonical : *exe,
                                   .stagingDir = profileDir_ / selfupdate::kStagingFolder,
                                   .restartArgs = updateApplier_->RestartArgs,
                                   .fromVersion = version_,
                                   .toVersion = stored.Latest.Version};
    }
  }
  installedNow = true;
  if (Status applied = selfupdate::Apply(*updateApplier_, *staged, stored.Latest); !applied) {
    installedNow = false;
    {
      std::lock_guard lock(updateMu_);
      installed_.reset();
    }
    (void)platform::Remove(*staged);  // a build that was not installed is fetched again
    logging::Printf("update: apply failed: {}", applied.error().Text());
    return failUpdate(selfupdate::UserMessage(&applied.error()));
  }
  return Ok();
}

std::optional<App::InstalledUpdate> App::Installed() {
  std::lock_guard lock(updateMu_);
  return installed_;
}

void App::BeginShutdown() {
  if (shuttingDown_.exchange(true)) return;
  // Calls in flight (a manifest that is slow to come, a folder being hashed)
  // end now rather than hold the closing launcher open.
  if (rootCancel_) rootCancel_();
}

void App::wireProductionUpdateExit() {
  if (!updateApplier_) return;
  updateApplier_->Exit = [this] {
    BeginShutdown();
    if (auto ctx = shellContext()) {
      ctx->Quit();
    } else {
      std::exit(0);
    }
  };
}

}  // namespace herald::app
