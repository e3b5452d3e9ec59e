// The application object: every piece of shared state of the running
// launcher, its lifecycle hooks and the operations bound to the interface.
// Read this first when adding an operation; each concern's operations live in
// their own app_*.cpp file and are registered in bindings.cpp.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/context.h"
#include "base/result.h"
#include "config/config.h"
#include "config/loader.h"
#include "settings/settings.h"
#include "settings/store.h"
#include "shell/shell.h"

namespace herald::app {

class App;

// The result of a configuration refresh as the interface receives it.
struct ConfigLoadResult {
  config::Config Config;
  config::Status Status;
};
nlohmann::ordered_json ToJSON(const ConfigLoadResult& result);

// A construction option: a function that receives the new App (used by tests
// and by later features to replace a dependency). See app_options.h.
using Option = std::function<void(App&)>;
using ExecutablePathFunc = std::function<Result<std::filesystem::path>()>;
using OpenURLFunc = std::function<Status(const Context&, const std::string&)>;

class App {
 public:
  // The production constructor: the settings store of this user, the demo
  // flag from HERALD_DEMO_STATE and the operating system's executable path.
  static Result<std::unique_ptr<App>> NewApp();
  // The constructor with replaceable dependencies.
  static std::unique_ptr<App> NewAppWithDeps(std::shared_ptr<settings::Store> store,
                                             bool demoVerified, ExecutablePathFunc executablePath,
                                             OpenURLFunc openURL, std::vector<Option> options = {});

  App(const App&) = delete;
  App& operator=(const App&) = delete;
  ~App();

  // Lifecycle hooks, called by the shell.
  void Startup(std::shared_ptr<shell::Shell> ctx);
  void Shutdown();

  // Window and shell actions.
  void ShowWindow();
  std::string GetVersion() const;

  // Developer mode: switched on by local.json beside the executable.
  bool IsDevMode() const;
  std::filesystem::path exeDir() const;

  // Preferences.
  Result<settings::Settings> GetSettings();
  Status SavePreferences(const std::string& theme, bool themeChosen, bool autoPlayEnabled,
                         int countdownSeconds, const std::string& environment,
                         bool minimizeOnLaunch, bool boxStagger, int boxStaggerOffsetPx);

  // Configuration service. GetConfig and GetEnvironments load the cached
  // configuration once when nothing is stored yet; RefreshConfig runs a network
  // load (concurrent calls share one) and sends "config:updated".
  Result<config::Config> GetConfig();
  config::Status GetConfigStatus() const;
  Result<ConfigLoadResult> RefreshConfig();
  Result<std::vector<config::Environment>> GetEnvironments();

  // Sends an event to the interface; nothing happens before Startup stored
  // the shell context.
  void emit(std::string_view event, const nlohmann::ordered_json& data = nullptr);
  // The shell context, or null before Startup.
  std::shared_ptr<shell::Shell> shellContext() const;

 private:
  friend struct AppOptions;
  App() = default;

  // One configuration load: what it produced and whether it failed.
  struct ConfigLoad {
    config::Config config;
    config::Status status;
    std::optional<Error> err;
  };
  config::Loader configLoaderFor() const;
  ConfigLoad loadConfig(const Context& ctx);
  std::pair<config::Config, config::Status> storeConfig(config::Config cfg, config::Status status);
  // Stores under configMu_ (held by the caller) and returns the annotated status.
  config::Status storeConfigLocked(config::Config cfg, config::Status status);
  void ensureOfflineConfig();
  config::Config getMergedConfig();
  void startInitialConfigLoad();

  // Hooks that later features fill in; empty until then.
  void cancelActivePatch() {}
  void clearVerification() {}

  mutable std::mutex ctxMu_;
  std::shared_ptr<shell::Shell> ctx_;

  std::shared_ptr<settings::Store> settings_;
  std::filesystem::path profileDir_;
  bool demoVerified_ = false;
  ExecutablePathFunc executablePath_;
  OpenURLFunc openURL_;

  std::mutex settingsMu_;

  std::optional<config::Loader> configLoader_;  // injected; absent in production
  mutable std::shared_mutex configMu_;
  config::Config mergedConfig_ = config::Defaults();
  config::Status configStatus_;
  bool configLoaded_ = false;
  bool configOfflineLoaded_ = false;
  std::uint64_t configGeneration_ = 0;
  std::mutex configRefreshMu_;
  std::optional<std::shared_future<void>> configRefreshWait_;
  ConfigLoadResult configRefreshResult_;
  std::optional<Error> configRefreshErr_;

  std::atomic<bool> pollStopping_{false};

  // Background tasks run under rootCtx_; the destructor cancels it and joins
  // them, so no task outlives the object it works on.
  void startTask(std::function<void(const Context&)> task);
  Context rootCtx_ = Context::Background();
  CancelFunc rootCancel_;
  std::mutex tasksMu_;
  std::vector<std::thread> tasks_;
};

}  // namespace herald::app
