// The application object: every piece of shared state of the running
// launcher, its lifecycle hooks and the operations bound to the interface.
// Read this first when adding an operation; each concern's operations live in
// their own app_*.cpp file and are registered in bindings.cpp.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/client_records.h"
#include "app/feed_views.h"
#include "app/launcher_state.h"
#include "app/running_client.h"
#include "base/context.h"
#include "base/result.h"
#include "client/client.h"
#include "config/config.h"
#include "config/loader.h"
#include "ini/client_settings.h"
#include "launch/launch.h"
#include "manifest/manifest.h"
#include "patch/engine.h"
#include "patch/hash_record.h"
#include "platform/open.h"
#include "profile/keywrap.h"
#include "profile/profile.h"
#include "profile/store.h"
#include "selfupdate/selfupdate.h"
#include "settings/settings.h"
#include "settings/store.h"
#include "shell/shell.h"
#include "telemetry/telemetry.h"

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
// Replaces the engine's apply step (tests).
using PatchApplyFunc = std::function<Result<patch::Report>(const Context&, const patch::Plan&,
                                                           const patch::EventFunc&)>;
using CheckWritableFunc = std::function<Status(const std::filesystem::path&)>;
using FindProcessesFunc = std::function<Result<std::vector<std::int64_t>>()>;

inline const Sentinel errProfileStoreCorrupt{
    "profile store is corrupt; reset profiles to continue"};
// The store is sound but its key is out of reach (a locked keyring, a key
// service that does not answer): a retry, never a reset.
inline const Sentinel errProfileStoreUnavailable{
    "Your saved profiles are locked: unlock your keyring (or start your desktop's keyring "
    "service), then try again."};
inline const Sentinel errPatchAlreadyRunning{
    "A patch or an update is already running. Wait until it finishes."};
inline const Sentinel errPatchRequiredBeforePlay{"Patch the client before playing."};
inline const Sentinel errCloseClientsBeforePatching{
    "Close every EverQuest client before patching."};
inline const Sentinel errClientFolderNotConfigured{
    "Choose your EverQuest client folder in the Armory first."};
inline const Sentinel errNoReleasePublished{
    "This server has not published a release yet. Try again later or choose another server."};
inline const Sentinel errClientFolderChanged{
    "The client folder changed while the patch was starting. Press Patch again."};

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

  // The window and the desktop (app_window.cpp). DomReady places the hidden
  // window where it was closed (when that is still on a monitor) and shows
  // it; BeforeClose saves the placement and never keeps the window open.
  void DomReady();
  bool BeforeClose();
  void ShowWindow();
  void WindowMinimise();
  void WindowToggleMaximise();
  void WindowStartDrag();
  void WindowClose();
  // Opens an http or https address in the player's browser.
  Status OpenExternal(const std::string& address);
  Status OpenLogFolder();
  shell::ShellInfo GetShellInfo() const;
  std::string GetVersion() const;

  // Developer mode: switched on by local.json beside the executable.
  bool IsDevMode() const;
  std::filesystem::path exeDir() const;

  // Preferences.
  Result<settings::Settings> GetSettings();
  Status SavePreferences(const std::string& theme, bool themeChosen, bool autoPlayEnabled,
                         int countdownSeconds, const std::string& environment,
                         bool minimizeOnLaunch, bool boxStagger, int boxStaggerOffsetPx);
  // Stores the payloads a patch fetches at once (1 to 8) and its bandwidth
  // limit in kB/s (0: none); the next patch uses them.
  Status SaveDownloadPreferences(int transfers, int limitKBps);

  // Configuration service. GetConfig and GetEnvironments load the cached
  // configuration once when nothing is stored yet; RefreshConfig runs a network
  // load (concurrent calls share one) and sends "config:updated".
  Result<config::Config> GetConfig();
  config::Status GetConfigStatus() const;
  Result<ConfigLoadResult> RefreshConfig();
  Result<std::vector<config::Environment>> GetEnvironments();

  // Launcher state: whether the player may patch or play now, and why.
  // Never fails; every problem becomes a state.
  LauncherState GetLauncherState();

  // Patching. Patch checks the request, sends "patch:started", starts the
  // patch task and returns its operation id; the task reports through
  // "patch:progress" and ends with "patch:done". CancelPatch answers whether
  // a running patch was told to stop.
  Result<std::string> Patch();
  bool CancelPatch();

  // The launch admission's checks of the verification memory for the
  // selected environment `envKey` and the folder's verified root: a verified
  // patch or state answer for exactly this environment and folder, made from
  // the manifest the server publishes now. A newer manifest clears the memory
  // and refuses with errNewPatchPublished.
  Status CheckVerifiedForLaunch(const std::string& envKey, const std::string& verifiedRoot);

  // Profiles. Passwords go in and never come out: every answer is a
  // ProfileView. Each change sends "profiles:updated"; a corrupt store makes
  // every operation but ResetProfileStore fail with errProfileStoreCorrupt,
  // a key out of reach with errProfileStoreUnavailable.
  Result<std::vector<profile::ProfileView>> ListProfiles();
  Result<profile::ProfileView> AddProfile(const std::string& label, const std::string& account,
                                          const std::string& password,
                                          const std::string& serverSelect);
  Result<profile::ProfileView> UpdateProfile(const std::string& id, const std::string& label,
                                             const std::string& account,
                                             const std::string& password,
                                             const std::string& serverSelect, bool clearPassword);
  Status DeleteProfile(const std::string& id);
  Status SetActiveProfile(const std::string& id);
  // The active profile's view and whether one is active.
  Result<std::pair<profile::ProfileView, bool>> GetActiveProfile();
  Status ResetProfileStore();

  // Client folders, one per environment. Changing one passes the
  // client-mutation gate; changing the current environment's folder cancels
  // a running patch and forgets the verification, so play needs a fresh
  // patch of the new folder.
  // The stored folder of "live", "test" and "local", in that order ("" for none).
  std::vector<std::pair<std::string, std::string>> GetClientFolders();
  Result<client::Info> SelectClientFolder();
  Result<client::Info> SelectClientFolderFor(const std::string& env);
  Status ClearClientFolderFor(const std::string& env);
  Result<client::Info> GetClientInfo();
  Status OpenGameDirectory();
  // The page's answer to a folder request of a shell without a dialog.
  Status AnswerSelectDirectory(const std::string& requestID, const std::string& path);

  // Client tweaks (app_client_tweaks.cpp) on the current environment's
  // client folder: the large-address-aware flag of eqgame.exe, the DirectX 9
  // runtime check and the performance values of eqclient.ini. The changes
  // pass the client-mutation gate and hold it until they end; a saved
  // eqclient.ini sends "clientini:updated".
  Result<bool> GetLAAStatus();
  Status EnableLAA();
  Status DisableLAA();
  Status RestoreLAABackup();
  Result<bool> GetDX9Status();
  Result<ini::ClientIniSettings> GetClientIniSettings();
  Status ApplyClientIniSettings(const ini::ClientIniSettings& settings);

  // Launching. Launch starts one client for the active profile (or
  // unassigned), LaunchBox one for the given profile; both announce the new
  // client with "clients:updated". RunningClients lists the live clients in
  // launch order.
  Status Launch();
  Status LaunchBox(const std::string& profileID);
  std::vector<RunningClient> RunningClients();

  // Community feeds (app_telemetry.cpp, app_changelog.cpp). The status and
  // leaderboard are refreshed by the poller and whenever their addresses
  // change in a stored configuration, each refresh followed by
  // "telemetry:updated"; failures keep the last good data. GetChangelog
  // answers from a ten-minute memory, RefreshChangelog always fetches.
  TelemetryView GetServerStatus();
  LeaderboardView GetLeaderboard();
  LeaderboardView RefreshLeaderboard();
  ChangelogView GetChangelog();
  ChangelogView RefreshChangelog();

  // Launcher updates (app_update.cpp). CheckForUpdate runs a check or joins
  // the running one and answers the stored state with, when the check failed,
  // a sentence for the player; a found update sends "update:available".
  // ApplyUpdate stages and installs the stored update ("update:progress"),
  // then the launcher ends; a refusal or failure sends "update:failed".
  struct UpdateCheck {
    selfupdate::Result state;
    std::optional<Error> err;
  };
  selfupdate::Result GetUpdateState();
  UpdateCheck CheckForUpdate();
  Status ApplyUpdate();
  // The options the new build keeps after an update (browser mode, its port).
  void SetRestartArguments(std::vector<std::string> args);
  // Set once ApplyUpdate has installed and started a newer build: what this
  // closing launcher needs to see the update through (wait for the new
  // build to run, or roll it back).
  struct InstalledUpdate {
    std::filesystem::path exe;         // the executable, now the new build
    std::filesystem::path stagingDir;  // where the new build leaves its signs
    std::vector<std::string> restartArgs;
    std::string fromVersion;
    std::string toVersion;
  };
  std::optional<InstalledUpdate> Installed();
  // Shutdown has begun: work in flight is cancelled and a later start is told
  // to wait for this launcher to close rather than to hand over.
  void BeginShutdown();
  bool ShuttingDown() const { return shuttingDown_.load(); }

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
  // Stores under configMu_ (held by the caller) and returns the annotated status.
  config::Status storeConfigLocked(config::Config cfg, config::Status status);
  void ensureOfflineConfig();
  config::Config getMergedConfig();
  void startInitialConfigLoad();

  // The profile store, made on first use (app_profiles.cpp).
  profile::Store& profileStore();
  Result<profile::Profiles> loadProfilesDocument();

  // The client-mutation gate (app_client_folder.cpp): refuses while a patch,
  // an update installation or a launch admission runs, or while any
  // EverQuest client runs. On admission the returned lock keeps patches,
  // updates and launches out until the caller's change is done. `what`
  // names the thing to be changed in the refusal.
  Result<std::unique_lock<std::mutex>> admitClientMutation(std::string_view what);
  Result<bool> eqClientsRunning();
  // The current client folder's eqgame.exe (not verified).
  Result<std::filesystem::path> clientExePath();
  // The current client folder's eqclient.ini.
  Result<std::filesystem::path> clientIniPath();
  // Stores `folder` (verified) as env's client folder, or forgets it when
  // empty, behind the gate.
  Status storeClientRoot(const std::string& env, const std::string& folder);
  // Whether `path` may become `env`'s client folder: a supported client the
  // launcher can write to, not another environment's folder. Answers what
  // verification found.
  Result<client::Info> judgeChosenFolder(const std::string& env, const std::string& path);

  // Launching (app_clients.cpp).
  struct LaunchSnapshot {
    std::string clientRoot;
    std::string env;
    std::string host;
    settings::Settings settings;
  };
  // A launched client: what is recorded of it, and the handle on its process.
  struct TrackedClient : ClientRecord {
    launch::ProcessRef ref;
  };
  Result<LaunchSnapshot> buildLaunchSnapshot();
  Result<RunningClient> execLaunch(const std::string& profileID, const std::string& label,
                                   const LaunchSnapshot& snapshot);
  std::pair<std::string, std::string> launchProfileLabel(const settings::Settings& s);
  int pruneAndCountAlive();
  int pruneClientsLocked();  // clientsMu_ held
  // Writes clients_ to the per-user record (clientsMu_ held); a failure is
  // only logged.
  void recordClientsLocked();
  // Takes up the recorded clients that still run (at start).
  void adoptRecordedClients();
  // Running eqgame.exe processes from `clientRoot` this launcher does not
  // track (clientsMu_ held); a failed look counts none.
  int untrackedClientsLocked(const std::string& clientRoot);
  void maybeStaggerWindow(const launch::ProcessRef& ref, int box, int offset, bool stagger);
  Status refusedLaunch(Status status);

  // Launcher state and the verification memory (app_state.cpp).
  void clearVerification();
  std::pair<LauncherState, bool> updateRequiredState();
  Status refuseIfUpdateRequired();
  LauncherState judgeFolder(const settings::Settings& s);

  // Patch operation (app_patch.cpp).
  // With opsMu_ held: whether a patch of `env`'s folder (stored as
  // `storedRoot` when the patch was asked for) may start now.
  Status admitPatchLocked(const std::string& env, const std::string& storedRoot);
  bool cancelActivePatch();
  void runPatch(const Context& ctx, const std::string& opID, const std::string& env,
                const std::string& root, const std::string& manifestURL,
                const std::string& displayName);
  // The patch engine with the player's download preferences: transfers at
  // once and the bandwidth limit.
  patch::Engine engineForDownloads();
  void finishPatch(const std::string& opID, const std::string& env, const std::string& root,
                   const std::optional<patch::Report>& report, const std::optional<Error>& err);

  // Manifests (app_manifest.cpp): the one-entry cache, the offline copies
  // and planning.
  struct LoadedManifest {
    std::shared_ptr<const manifest::Manifest> manifest;
    std::optional<Error> offlineErr;  // set when the offline copy stands in
  };
  Result<LoadedManifest> loadManifest(const Context& ctx, const std::string& url,
                                      const std::string& env, const std::string& displayName,
                                      bool forced);
  struct BuiltPlan {
    patch::Plan plan;
    std::string fingerprint;
    std::optional<Error> offlineErr;
  };
  // Plans `info`'s folder, remembering file hashes in the per-user "hashes" folder.
  Result<patch::Plan> planFolder(const Context& ctx, std::shared_ptr<const manifest::Manifest> m,
                                 const client::Info& info);
  Result<BuiltPlan> buildPlan(bool forced, const settings::Settings& s, const config::Config& cfg,
                              const client::Info& info);
  std::filesystem::path offlineManifestDir() const;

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

  // Community feeds. telemetryMu_ guards the three snapshots.
  struct TelemetryURLs {
    std::string status;
    std::string leaderboard;
    std::string changelog;
  };
  struct PollPeriods {
    std::chrono::milliseconds status{0};  // zero: the production periods
    std::chrono::milliseconds leaderboard{0};
  };
  telemetry::Client telemetryClient();
  void refreshStatus(const Context& ctx);
  void refreshLeaderboard(const Context& ctx);
  void emitTelemetryUpdated();
  // Refreshes the feeds whose address changed since the last stored
  // configuration, on the calling thread, and forgets the remembered
  // changelog when its address changed.
  void applyConfigTelemetry(const config::Config& cfg);
  // Starts the background poller once; Shutdown stops it.
  void startTelemetryPollers();
  ChangelogView changelogFetch(bool forced);

  mutable std::shared_mutex telemetryMu_;
  TelemetrySnapshot<telemetry::ServerStatus> serverStatus_;
  TelemetrySnapshot<telemetry::Leaderboard> leaderboard_;
  ChangelogSnapshot changelog_;
  std::mutex pollMu_;  // guards pollCancel_ and pollDone_
  CancelFunc pollCancel_;
  std::optional<std::shared_future<void>> pollDone_;
  std::atomic<bool> pollStopping_{false};
  std::function<void()> telemetryEmit_;  // replaces "telemetry:updated" (tests)
  PollPeriods pollPeriods_;
  std::mutex telemetryURLsMu_;
  TelemetryURLs lastTelemetryURLs_;

  // Window placement (app_window.cpp).
  void moveWindowTo(shell::Shell& ctx, int x, int y);
  bool rectOnAnyMonitor(shell::Shell& ctx, const settings::WindowState& w) const;
  // Replaces the shell's monitor test (tests).
  std::function<bool(int x, int y, int width, int height)> monitorTest_;
  std::function<Status(const std::filesystem::path&)> openExplorer_ = platform::OpenFolder;

  // Launcher updates (app_update.cpp).
  void storeUpdateResult(const selfupdate::Result& result);
  bool lastUpdateAvailable();
  Status failUpdate(const std::string& message);
  void emitUpdate(std::string_view event, const nlohmann::ordered_json& payload);
  void wireProductionUpdateExit();
  std::chrono::milliseconds updatePollIntervalOrDefault() const;

  std::string version_;  // the build's version stamp ("dev": development)
  std::mutex updateMu_;
  selfupdate::Result lastUpdate_;
  std::optional<selfupdate::Applier> updateApplier_;
  std::function<void(std::string_view, const nlohmann::ordered_json&)> updateEmit_;
  std::chrono::milliseconds updatePollInterval_{0};  // zero: every 6 hours
  std::chrono::milliseconds updateApplyTimeout_{0};  // zero: 10 minutes
  std::mutex updateCheckMu_;
  bool updateCheckInFlight_ = false;
  std::vector<std::shared_ptr<std::promise<UpdateCheck>>> updateCheckWaiters_;

  // The running patch and the update installation exclude each other.
  std::mutex opsMu_;
  bool patching_ = false;
  bool updateApplying_ = false;
  CancelFunc patchCancel_;
  std::string patchOpID_;
  std::string patchEnv_;
  std::string patchClientRoot_;

  // The verification memory: what unlocks play.
  std::mutex stateMu_;
  std::optional<patch::Report> lastReport_;
  std::optional<patch::Plan> lastPlan_;
  std::string lastManifestFP_;
  std::string lastVerifiedEnv_;
  std::string lastVerifiedRoot_;

  struct ManifestCacheEntry {
    std::string env;
    std::string url;
    std::shared_ptr<const manifest::Manifest> manifest;
    std::chrono::steady_clock::time_point fetchedAt;
  };
  std::mutex manifestCacheMu_;
  std::optional<ManifestCacheEntry> manifestCache_;
  // One load per environment at a time (loadManifest): the lock of each
  // environment, made on its first load (under manifestCacheMu_).
  std::map<std::string, std::shared_ptr<std::mutex>> manifestLoads_;
  std::shared_ptr<std::mutex> manifestLoadLock(const std::string& env);
  std::shared_ptr<const manifest::Manifest> cachedManifest(const std::string& url,
                                                           const std::string& env);
  // How long a loaded manifest answers without asking the server again.
  std::chrono::steady_clock::duration manifestCacheAge_ = std::chrono::seconds(60);

  std::once_flag profileStoreOnce_;
  std::unique_ptr<profile::Store> profileStore_;
  std::shared_ptr<profile::KeyWrapper> keyWrapper_;  // injected; absent: the system's
  profile::Store::RemoveFunc profileRemove_;         // injected; absent: delete the file

  patch::Engine patchEngine_;
  std::mutex hashRecordMu_;
  std::shared_ptr<patch::HashRecord> hashRecord_;
  std::string hashRecordRoot_;
  PatchApplyFunc patchApplyHook_;
  CheckWritableFunc checkWritable_;

  // Launched clients, in launch order. Taken inside opsMu_ or alone.
  std::mutex clientsMu_;
  std::vector<TrackedClient> clients_;
  launch::Launcher launcher_;
  FindProcessesFunc findEqgameProcessesFn_ = launch::FindEqgameProcesses;
  std::shared_ptr<launch::WindowPositioner> windowPositioner_;

  // Background tasks run under rootCtx_; the destructor cancels it and joins
  // them, so no task outlives the object it works on.
  void startTask(std::function<void(const Context&)> task);
  Context rootCtx_ = Context::Background();
  CancelFunc rootCancel_;
  std::atomic<bool> shuttingDown_{false};
  std::optional<InstalledUpdate> installed_;  // guarded by updateMu_
  std::mutex tasksMu_;
  std::vector<std::thread> tasks_;
};

}  // namespace herald::app
