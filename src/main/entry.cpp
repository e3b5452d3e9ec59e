#include "main/entry.h"

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>

#include <fmt/format.h>

#include "app/app.h"
#include "app/bindings.h"
#include "buildinfo/build_info.h"
#include "client/client.h"
#include "logging/logging.h"
#include "platform/open.h"
#include "platform/process.h"
#include "platform/single_instance.h"
#include "platform/system_info.h"
#include "platform/termination.h"
#include "selfupdate/restart.h"
#include "selfupdate/start_process.h"
#include "settings/store.h"
#include "shell/desktop_shell.h"
#include "shell/http/http_shell.h"
#include "signing/signing.h"

namespace herald::entry {
namespace {

constexpr const char* kInstanceID = "the-gilded-herald-3f6d2a1e-carvossa";

void reportStartupError(const Error& err) {
  logging::Printf("startup: {}", err.Text());
  std::cerr << "Error: " << err.Text() << std::endl;
}

// The launcher's own window where a display exists; browser mode with
// --serve, without a display, or when the window cannot open here (then the
// browser shows the interface instead, and one line says why).
void runShell(const CommandLine& cmd, const bridge::BindingTable& table, const shell::Hooks& hooks,
              const std::filesystem::path& userFolder, app::App& theApp) {
  const bool display = platform::HasDisplay();
  if (!cmd.serve && display) {
    Status ran = shell::RunDesktopShell(table, hooks, {.stateFolder = userFolder});
    if (ran) return;
    const std::string line = fmt::format(
        "startup: the launcher window cannot open ({}); showing the interface in the browser",
        ran.error().Text());
    logging::Printf("{}", line);
    std::cerr << line << std::endl;
  }
  shell::HttpShellOptions options{.port = cmd.port,
                                  .printListening = cmd.serve,
                                  .pageFolder = userFolder,
                                  .openBrowser = !cmd.serve && display};
  // An updated launcher in browser mode comes back on the port this one was
  // given (a page on a port chosen at random keeps its address too).
  if (cmd.serve) {
    options.onListening = [&theApp](int port) {
      theApp.SetRestartArguments({"--serve", "--port", std::to_string(port)});
    };
  }
  if (auto st = shell::RunHttpShell(table, hooks, options); !st) reportStartupError(st.error());
}

// Waits for the updated build this launcher started to run; when it never
// does, puts this build back, starts it again and leaves the player a note.
void seeUpdateThrough(const app::App::InstalledUpdate& update) {
  logging::Printf("update: waiting for version {} to start", update.toVersion);
  const selfupdate::Confirmation outcome =
      selfupdate::AwaitConfirmation(update.stagingDir, platform::CurrentProcessID());
  switch (outcome) {
    case selfupdate::Confirmation::kRunning:
      logging::Printf("update: version {} runs", update.toVersion);
      return;
    case selfupdate::Confirmation::kNoAnswer:
      // It still runs: it holds the executable, and the player has a launcher.
      logging::Printf("update: version {} runs but did not confirm in time", update.toVersion);
      return;
    case selfupdate::Confirmation::kNeverStarted:
    case selfupdate::Confirmation::kEnded:
      break;
  }
  logging::Printf("update: version {} {}; going back to version {}", update.toVersion,
                  outcome == selfupdate::Confirmation::kNeverStarted ? "never started"
                                                                     : "ended before it was up",
                  update.fromVersion);
  if (Status back = selfupdate::RollBack(update.exe); !back) {
    reportStartupError(Error::Wrap("update: roll back", back.error()));
    return;
  }
  selfupdate::NoteRollBack(
      update.stagingDir,
      fmt::format("The update to version {} could not start on this computer, so the launcher "
                  "went back to version {}.",
                  update.toVersion, update.fromVersion));
  if (Status restarted = selfupdate::StartDetached(update.exe, update.restartArgs); !restarted) {
    reportStartupError(Error::Wrap("update: restart", restarted.error()));
  }
}

}  // namespace

CommandLine ParseCommandLine(int argc, char** argv) {
  CommandLine cmd;
  for (int i = 1; i < argc; ++i) cmd.args.emplace_back(argv[i]);
  for (std::size_t i = 0; i < cmd.args.size(); ++i) {
    if (cmd.args[i] == "--serve") cmd.serve = true;
    if (cmd.args[i] == "--port" && i + 1 < cmd.args.size()) {
      const std::string& v = cmd.args[i + 1];
      int port = 0;
      auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), port);
      if (ec == std::errc() && end == v.data() + v.size() && port >= 0 && port <= 65535) {
        cmd.port = port;
      }
    }
  }
  return cmd;
}

int Run(const CommandLine& cmd) {
  // What outside events reach: an outside request to end (Ctrl+C, SIGTERM)
  // closes the shell like the window's close button, and a second start of
  // the launcher brings this one forward. Both may come before the shell or
  // the application exist.
  struct Running {
    std::mutex mu;
    std::weak_ptr<shell::Shell> shell;
    app::App* app = nullptr;
  };
  auto running = std::make_shared<Running>();
  platform::OnTerminationRequest([running] {
    std::shared_ptr<shell::Shell> shell;
    {
      std::lock_guard lock(running->mu);
      shell = running->shell.lock();
      if (running->app != nullptr) running->app->BeginShutdown();
    }
    if (shell) {
      shell->Quit();
    } else {
      std::_Exit(0);
    }
  });

  client::InstallAcceptedMaskedDigests(buildinfo::AcceptedDigests());

  auto store = settings::NewStore();
  if (store) {
    if (auto st = logging::Init(store->BaseDir() / "logs"); !st) {
      std::cerr << "Error: " << st.error().Text() << std::endl;
    }
  }
  logging::Printf("startup: version {}, {}/{}", buildinfo::Version(), platform::OSName(),
                  platform::ArchName());

  // An updated build says at once that it runs, then waits for the
  // launcher it replaces to close (which waits for this build in turn).
  const std::optional<std::int64_t> previous = selfupdate::PreviousLauncherPID(cmd.args);
  const std::filesystem::path stagingDir =
      store ? store->BaseDir() / selfupdate::kStagingFolder : std::filesystem::path();
  if (previous && store) selfupdate::NoteStarted(stagingDir, *previous);

  // One launcher per user: a second start hands over to the first, which
  // comes forward, and ends before it touches any per-user file; a first
  // that is closing says so, and the start waits to take its place. Only
  // when the lock itself cannot be made does this launcher run alone.
  std::unique_ptr<platform::InstanceLock> instanceLock;
  if (store) {
    platform::InstanceOptions options{
        .waitForLock = previous.has_value(), .onWait = [] {
          const std::string line = "startup: waiting for the previous launcher to close";
          logging::Printf("{}", line);
          std::cerr << "Waiting for the previous launcher to close..." << std::endl;
        }};
    auto instance = platform::AcquireSingleInstance(
        store->BaseDir(), kInstanceID,
        [running] {
          std::lock_guard lock(running->mu);
          if (running->app != nullptr && running->app->ShuttingDown()) return false;
          if (running->app != nullptr) running->app->ShowWindow();
          return true;
        },
        options);
    if (instance && instance->handedOver) {
      logging::Close();
      return 0;
    }
    if (!instance && Is(instance.error(), platform::ErrInstanceBusy)) {
      reportStartupError(Error::Wrap("startup", instance.error()));
      logging::Close();
      return 0;
    }
    if (instance) {
      instanceLock = std::move(instance->lock);
    } else {
      logging::Printf("startup: single instance: {}", instance.error().Text());
    }
  }

  auto app = app::App::NewApp();
  if (!app) {
    reportStartupError(app.error());
    logging::Close();
    return 0;
  }
  app::App& theApp = **app;
  {
    std::lock_guard lock(running->mu);
    running->app = &theApp;
  }

  bridge::BindingTable table;
  app::RegisterBindings(theApp, table);
  shell::Hooks hooks{
      .startup =
          [&theApp, running, previous, stagingDir](std::shared_ptr<shell::Shell> ctx) {
            {
              std::lock_guard lock(running->mu);
              running->shell = ctx;
            }
            theApp.Startup(std::move(ctx));
            // The interface is up: the launcher this build replaces may go.
            if (previous && !stagingDir.empty()) selfupdate::NoteRunning(stagingDir, *previous);
          },
      .domReady = [&theApp] { theApp.DomReady(); },
      .beforeClose = [&theApp] { return theApp.BeforeClose(); },
      .shutdown = [&theApp] { theApp.Shutdown(); },
  };
  runShell(cmd, table, hooks, store ? store->BaseDir() : std::filesystem::path(), theApp);
  {
    // The hand-over may no longer reach the application.
    std::lock_guard lock(running->mu);
    running->app = nullptr;
  }
  if (auto installed = theApp.Installed()) {
    instanceLock.reset();  // the updated build waits for the lock
    seeUpdateThrough(*installed);
  }
  logging::Close();
  return 0;
}

}  // namespace herald::entry
