// Construction options that replace a dependency of the App (tests and
// development tools use them; production passes none).
#pragma once

#include "app/app.h"

namespace herald::app {

struct AppOptions {
  // Loads the configuration with `loader` instead of the production layers.
  static Option WithConfigLoader(config::Loader loader) {
    return [loader = std::move(loader)](App& app) { app.configLoader_ = loader; };
  }
  // Patches with `engine` (a test's HTTP client or certificate authority).
  static Option WithPatchEngine(patch::Engine engine) {
    return [engine = std::move(engine)](App& app) { app.patchEngine_ = engine; };
  }
  // Replaces the engine's apply step.
  static Option WithPatchApplyHook(PatchApplyFunc hook) {
    return [hook = std::move(hook)](App& app) { app.patchApplyHook_ = hook; };
  }
  // Protects the profile store's key with `wrapper`.
  static Option WithKeyWrapper(std::shared_ptr<profile::KeyWrapper> wrapper) {
    return [wrapper = std::move(wrapper)](App& app) { app.keyWrapper_ = wrapper; };
  }
  // Replaces the file removal of ResetProfileStore.
  static Option WithProfileRemove(profile::Store::RemoveFunc remove) {
    return [remove = std::move(remove)](App& app) { app.profileRemove_ = remove; };
  }
  // Starts the game with `exec` instead of the system's start.
  static Option WithLaunchExec(launch::ExecFunc exec) {
    return [exec = std::move(exec)](App& app) { app.launcher_.Exec = exec; };
  }
  // Lists running eqgame.exe processes with `find`.
  static Option WithEqgameFinder(FindProcessesFunc find) {
    return [find = std::move(find)](App& app) { app.findEqgameProcessesFn_ = find; };
  }
  // Moves client windows with `positioner`.
  static Option WithWindowPositioner(std::shared_ptr<launch::WindowPositioner> positioner) {
    return [positioner = std::move(positioner)](App& app) { app.windowPositioner_ = positioner; };
  }
  // Replaces the "telemetry:updated" event with `emit`.
  static Option WithTelemetryEmit(std::function<void()> emit) {
    return [emit = std::move(emit)](App& app) { app.telemetryEmit_ = emit; };
  }
  // Polls the status and leaderboard feeds with these periods.
  static Option WithPollPeriods(std::chrono::milliseconds status,
                                std::chrono::milliseconds leaderboard) {
    return [=](App& app) { app.pollPeriods_ = {status, leaderboard}; };
  }
  // Runs as a build stamped `version` ("dev" for a development build).
  static Option WithVersion(std::string version) {
    return [version = std::move(version)](App& app) { app.version_ = version; };
  }
  // Stages and installs updates with `applier`.
  static Option WithUpdateApplier(selfupdate::Applier applier) {
    return [applier = std::move(applier)](App& app) { app.updateApplier_ = applier; };
  }
  // Replaces the "update:" events with `emit`.
  static Option WithUpdateEmit(
      std::function<void(std::string_view, const nlohmann::ordered_json&)> emit) {
    return [emit = std::move(emit)](App& app) { app.updateEmit_ = emit; };
  }
  // The period of automatic update checks and the time limit of a staging.
  static Option WithUpdateTimings(std::chrono::milliseconds pollInterval,
                                  std::chrono::milliseconds applyTimeout) {
    return [=](App& app) {
      app.updatePollInterval_ = pollInterval;
      app.updateApplyTimeout_ = applyTimeout;
    };
  }
  // Decides with `test` whether a saved window rectangle is on a monitor.
  static Option WithMonitorTest(std::function<bool(int, int, int, int)> test) {
    return [test = std::move(test)](App& app) { app.monitorTest_ = test; };
  }
  // Opens folders in the file manager with `open`.
  static Option WithOpenExplorer(std::function<Status(const std::filesystem::path&)> open) {
    return [open = std::move(open)](App& app) { app.openExplorer_ = open; };
  }
  // Keeps a loaded manifest for `age` instead of a minute.
  static Option WithManifestCacheAge(std::chrono::steady_clock::duration age) {
    return [age](App& app) { app.manifestCacheAge_ = age; };
  }
  // Replaces the writability check of a client folder.
  static Option WithCheckWritable(CheckWritableFunc check) {
    return [check = std::move(check)](App& app) { app.checkWritable_ = check; };
  }
};

}  // namespace herald::app
