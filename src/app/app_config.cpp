// The configuration service: the stored merged configuration, its loads and
// the operations that hand it to the interface.
#include <fmt/format.h>

#include "app/app.h"
#include "logging/home_mask.h"
#include "logging/logging.h"
#include "platform/paths.h"
#include "version/version.h"

namespace herald::app {
namespace {

using namespace std::chrono_literals;

// The limit on each configuration load, both the initial one and a refresh.
constexpr auto kConfigLoadLimit = 5s;
constexpr std::string_view kDevBuildNote = "development build; minimum version check skipped";

// The launcher's folder in the user's configuration directory; the settings
// folder override does not move it.
std::filesystem::path userConfigFolder() {
  // When the user configuration directory cannot be found, the folder name is used as a relative
  // path.
  auto dir = platform::UserConfigDir();
  return dir ? *dir / "TheGildedHerald" : std::filesystem::path("TheGildedHerald");
}

}  // namespace

nlohmann::ordered_json ToJSON(const ConfigLoadResult& result) {
  return {{"config", config::ToJSON(result.Config)}, {"status", config::ToJSON(result.Status)}};
}

// An injected loader always wins. Otherwise the remote fetcher caches into the same user folder
// that the loader reads as its user layer.
config::Loader App::configLoaderFor() const {
  if (configLoader_) return *configLoader_;
  config::Loader loader;
  loader.ExeDir = exeDir();
  loader.UserConfig = userConfigFolder();
  config::Fetcher fetcher;
  fetcher.URL = config::BuiltInConfigURL();
  fetcher.CacheDir = loader.UserConfig;
  loader.Remote = std::move(fetcher);
  return loader;
}

// Each load takes a new generation number, and only the newest may store. For example, load A
// takes generation 5 and load B takes 6. When A finishes, the counter reads 6, so A returns the
// stored configuration and status with no error and drops its own result.
App::ConfigLoad App::loadConfig(const Context& ctx) {
  std::uint64_t generation;
  {
    std::unique_lock lock(configMu_);
    generation = ++configGeneration_;
  }
  config::LoadResult loaded = configLoaderFor().Load(ctx);
  // The status is shown to the player: no home folder in it.
  loaded.status.Message = logging::MaskUserHome(loaded.status.Message);
  loaded.status.Err = logging::MaskUserHome(loaded.status.Err);
  if (loaded.fetchErr) logging::Printf("config: fetch: {}", loaded.fetchErr->Text());
  if (loaded.err) {
    logging::Printf("config: load failed (source {}): {}", loaded.status.Source,
                    loaded.err->Text());
  } else {
    logging::Printf("config: loaded from {}", loaded.status.Source);
  }

  std::unique_lock lock(configMu_);
  if (configGeneration_ != generation) {
    // A newer load has started since: it alone may store its result.
    return {mergedConfig_, configStatus_, std::nullopt};
  }
  // A failed load returns its own result and error but stores nothing, so the previous
  // configuration stays in place.
  if (loaded.err) return {std::move(loaded.config), std::move(loaded.status), loaded.err};
  config::Status stored = storeConfigLocked(loaded.config, std::move(loaded.status));
  // The lock is released before telemetry, so configMu_ is not held while telemetry is applied.
  lock.unlock();
  applyConfigTelemetry(loaded.config);
  return {std::move(loaded.config), std::move(stored), std::nullopt};
}

// The caller holds configMu_ exclusively. Setting both flags stops ensureOfflineConfig from
// replacing this result. In a development build a status message "x" becomes "x; development
// build; minimum version check skipped".
config::Status App::storeConfigLocked(config::Config cfg, config::Status status) {
  if (version::IsDev(version_)) {
    status.Message = status.Message.empty() ? std::string(kDevBuildNote)
                                            : fmt::format("{}; {}", status.Message, kDevBuildNote);
  }
  mergedConfig_ = std::move(cfg);
  configStatus_ = status;
  configLoaded_ = true;
  configOfflineLoaded_ = true;
  return status;
}

// Loads a cache-only configuration only when nothing is stored yet. configLoaded_ is checked again
// under the exclusive lock because a full load may have stored in between. The offline result
// leaves configLoaded_ false, so a later full load still replaces it.
void App::ensureOfflineConfig() {
  {
    std::shared_lock lock(configMu_);
    if (configLoaded_ || configOfflineLoaded_) return;
  }
  config::Loader loader = configLoaderFor();
  if (loader.Remote) loader.Remote->CacheOnly = true;  // never touch the network here
  config::LoadResult loaded = loader.Load(Context::Background());
  if (loaded.err) return;  // silent; the next reader tries again
  std::unique_lock lock(configMu_);
  if (configLoaded_) return;
  mergedConfig_ = std::move(loaded.config);
  configStatus_ = std::move(loaded.status);
  configOfflineLoaded_ = true;
}

config::Config App::getMergedConfig() {
  ensureOfflineConfig();
  std::shared_lock lock(configMu_);
  return mergedConfig_;
}

Result<config::Config> App::GetConfig() { return getMergedConfig(); }

config::Status App::GetConfigStatus() const {
  std::shared_lock lock(configMu_);
  return configStatus_;
}

// Only one refresh loads at a time. Later callers wait on the shared future, then return the first
// caller's stored result or error.
Result<ConfigLoadResult> App::RefreshConfig() {
  std::promise<void> done;
  {
    std::unique_lock lock(configRefreshMu_);
    if (configRefreshWait_) {
      // Another refresh runs: share its load, its result and its error.
      std::shared_future<void> running = *configRefreshWait_;
      lock.unlock();
      running.wait();
      lock.lock();
      if (configRefreshErr_) return *configRefreshErr_;
      return configRefreshResult_;
    }
    configRefreshWait_ = done.get_future().share();
  }

  auto [ctx, cancel] = Context::WithTimeout(rootCtx_, kConfigLoadLimit);
  ConfigLoad load = loadConfig(ctx);
  ConfigLoadResult result{std::move(load.config), std::move(load.status)};
  emit("config:updated", config::ToJSON(result.Status));
  {
    std::lock_guard lock(configRefreshMu_);
    configRefreshResult_ = result;
    configRefreshErr_ = load.err;
    configRefreshWait_.reset();
  }
  // Waiters are woken only after the result and error are stored under the lock, so they read the
  // finished values.
  done.set_value();
  cancel();
  if (load.err) return *load.err;
  return result;
}

// Keeps the order of config::EnvironmentKeys. "local" appears only in dev mode, and keys with no
// section are skipped.
Result<std::vector<config::Environment>> App::GetEnvironments() {
  config::Config cfg = getMergedConfig();
  std::vector<config::Environment> list;
  for (std::string_view key : config::EnvironmentKeys()) {
    if (key == "local" && !IsDevMode()) continue;
    auto section = cfg.EnvironmentByKey(key);
    if (!section) continue;
    list.push_back({std::string(key), section->Name, section->Host, section->ManifestURL,
                    cfg.Configured(key)});
  }
  return list;
}

// Runs in the background. A failed load emits its own status; a successful one emits the stored
// status, which includes any development-build note. The first update check starts only after
// success.
void App::startInitialConfigLoad() {
  startTask([this](const Context& root) {
    auto [ctx, cancel] = Context::WithTimeout(root, kConfigLoadLimit);
    ConfigLoad load = loadConfig(ctx);
    emit("config:updated", config::ToJSON(load.err ? load.status : GetConfigStatus()));
    cancel();
    // The first update check follows a successful load only.
    if (!load.err) startTask([this](const Context&) { (void)CheckForUpdate(); });
  });
}

}  // namespace herald::app
