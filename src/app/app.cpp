/*
 * Builds the App with its dependencies, starts its background work when the shell starts it, and
 * joins that work when it is destroyed. NewApp reads this user's settings store and the demo flag,
 * then hands them to NewAppWithDeps. NewAppWithDeps fills in the defaults and then runs the
 * options, so any option can replace a default. Tasks started with startTask share rootCtx_, which
 * the destructor cancels before joining them.
 */
#include "app/app.h"

#include "app/dev_mode.h"
#include "base/strings.h"
#include "buildinfo/build_info.h"
#include "logging/logging.h"
#include "patch/patch.h"
#include "platform/env.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "selfupdate/restart.h"

namespace herald::app {

Result<std::unique_ptr<App>> App::NewApp() {
  HERALD_ASSIGN_OR_RETURN(settings::Store store, settings::NewStore());
  // Only the exact value "verified" sets the flag; an unset or other value leaves it false.
  const bool demoVerified = platform::Getenv("HERALD_DEMO_STATE") == "verified";
  return NewAppWithDeps(std::make_shared<settings::Store>(std::move(store)), demoVerified, nullptr,
                        nullptr);
}

std::unique_ptr<App> App::NewAppWithDeps(std::shared_ptr<settings::Store> store, bool demoVerified,
                                         ExecutablePathFunc executablePath, OpenURLFunc openURL,
                                         std::vector<Option> options) {
  std::unique_ptr<App> app(new App());
  auto [root, cancel] = Context::WithCancel(Context::Background());
  app->rootCtx_ = root;
  app->rootCancel_ = cancel;
  app->profileDir_ = store ? store->BaseDir() : std::filesystem::path();
  app->settings_ = std::move(store);
  app->demoVerified_ = demoVerified;
  app->executablePath_ = executablePath ? std::move(executablePath) : platform::ExecutablePath;
  app->openURL_ = std::move(openURL);
  app->checkWritable_ = patch::CheckWritable;
  app->version_ = std::string(buildinfo::Version());
  // With a null store the profile folder is empty, so no applier is made and Startup skips the
  // staging cleanup.
  if (!app->profileDir_.empty()) {
    app->updateApplier_ = selfupdate::NewProductionApplier(
        PathText(app->profileDir_ / selfupdate::kStagingFolder), app->executablePath_);
  }
  // Options run after the defaults are set, so they override them; the window positioner gets its
  // default only if no option supplied one.
  for (const Option& option : options) option(*app);
  if (!app->windowPositioner_) app->windowPositioner_ = launch::DefaultWindowPositioner();
  return app;
}

App::~App() {
  if (rootCancel_) rootCancel_();
  // A task may start another one (the first update check follows the
  // start-up load), so join until no task is left.
  while (true) {
    std::vector<std::thread> tasks;
    {
      std::lock_guard lock(tasksMu_);
      tasks.swap(tasks_);
    }
    if (tasks.empty()) break;
    for (auto& t : tasks) t.join();
  }
}

void App::startTask(std::function<void(const Context&)> task) {
  std::lock_guard lock(tasksMu_);
  // The thread starts at once with a copy of rootCtx_, so the destructor's cancel reaches it.
  tasks_.emplace_back([ctx = rootCtx_, task = std::move(task)] { task(ctx); });
}

void App::Startup(std::shared_ptr<shell::Shell> ctx) {
  {
    std::lock_guard lock(ctxMu_);
    // The shell is stored before anything else runs, because emit drops events until it is set.
    ctx_ = std::move(ctx);
  }
  wireProductionUpdateExit();
  if (updateApplier_) {
    selfupdate::CleanupOld(*updateApplier_);
    selfupdate::CleanStaged(*updateApplier_);
  }
  if (!profileDir_.empty()) {
    if (auto note = selfupdate::TakeRollBackNote(profileDir_ / selfupdate::kStagingFolder)) {
      // The interface holds it until the page can show it.
      logging::Printf("update: {}", *note);
      emitUpdate("update:failed", {{"message", *note}});
    }
  }
  adoptRecordedClients();
  startTelemetryPollers();
  startInitialConfigLoad();
}

std::shared_ptr<shell::Shell> App::shellContext() const {
  std::lock_guard lock(ctxMu_);
  return ctx_;
}

void App::emit(std::string_view event, const nlohmann::ordered_json& data) {
  // Without a shell the event is dropped silently.
  if (auto ctx = shellContext()) ctx->Emit(event, data);
}

std::filesystem::path App::exeDir() const { return ExecutableFolder(executablePath_); }

bool App::IsDevMode() const { return DevModeMarkerOn(exeDir()); }

}  // namespace herald::app
