// The launcher window and the desktop: placement when the page is ready and
// when the window closes, the title bar's operations, and opening addresses
// and the log folder.
#include <iostream>

#include "app/app.h"
#include "app/window_state.h"
#include "base/scope_exit.h"
#include "base/strings.h"
#include "base/url.h"
#include "logging/logging.h"
#include "platform/open.h"

namespace herald::app {
namespace {

// "window: load settings: ..." and the like go to standard error: placement
// never fails in front of the player.
void reportWindowProblem(std::string_view what, const Error& err) {
  std::cerr << "window: " << what << ": " << err.Text() << std::endl;
}

}  // namespace

void App::ShowWindow() {
  logging::Printf("window: second launcher start; bringing this window forward");
  if (auto ctx = shellContext()) {
    ctx->Unminimise();
    ctx->Show();
  }
}

std::string App::GetVersion() const { return version_; }

shell::ShellInfo App::GetShellInfo() const {
  if (auto ctx = shellContext()) return ctx->Info();
  return {"browser", false};
}

void App::moveWindowTo(shell::Shell& ctx, int x, int y) {
  // Whatever origin the shell's position calls use, (0, 0) reads back as
  // that origin's offset.
  ctx.SetPosition(0, 0);
  const auto origin = ctx.Geometry().value_or(shell::WindowGeometry{});
  ctx.SetPosition(x - origin.x, y - origin.y);
}

bool App::rectOnAnyMonitor(shell::Shell& ctx, const settings::WindowState& w) const {
  if (monitorTest_) return monitorTest_(w.X, w.Y, w.Width, w.Height);
  return ctx.RectOnAnyMonitor(w.X, w.Y, w.Width, w.Height);
}

void App::DomReady() {
  auto ctx = shellContext();
  if (!ctx) return;
  // Shown on every way out, placed or not.
  const ScopeExit showAtEnd([&ctx] { ctx->Show(); });
  if (!settings_) return;
  settings::LoadResult loaded;
  {
    std::lock_guard lock(settingsMu_);
    loaded = settings_->Load();
  }
  if (!loaded.Usable()) {
    reportWindowProblem("load settings", loaded.status.error());
    return;
  }
  const auto& saved = loaded.settings.Window;
  if (!saved || !rectOnAnyMonitor(*ctx, *saved)) return;
  moveWindowTo(*ctx, saved->X, saved->Y);
  ctx->SetSize(saved->Width, saved->Height);
  moveWindowTo(*ctx, saved->X, saved->Y);
  if (saved->Maximised) ctx->Maximise();
}

bool App::BeforeClose() {
  // The window closes whatever happens below: from now on a later start
  // waits for this launcher to end instead of handing over to it.
  BeginShutdown();
  auto ctx = shellContext();
  if (!ctx || !settings_) return false;
  const auto geometry = ctx->Geometry();
  if (!geometry) return false;
  std::lock_guard lock(settingsMu_);
  settings::LoadResult loaded = settings_->Load();
  if (!loaded.Usable()) {
    reportWindowProblem("load settings", loaded.status.error());
    return false;
  }
  auto next = NextWindowState(loaded.settings.Window, *geometry);
  if (Status saved = settings_->SaveWindow(next); !saved) {
    reportWindowProblem("save settings", saved.error());
  }
  return false;
}

void App::WindowMinimise() {
  if (auto ctx = shellContext()) ctx->Minimise();
}

void App::WindowToggleMaximise() {
  if (auto ctx = shellContext()) ctx->ToggleMaximise();
}

void App::WindowStartDrag() {
  if (auto ctx = shellContext()) ctx->StartDrag();
}

void App::WindowClose() {
  if (auto ctx = shellContext()) ctx->Quit();
}

Status App::OpenExternal(const std::string& address) {
  // Links come from the server's configuration: the player can only be told
  // that this one is not opened.
  constexpr std::string_view kNotAWebAddress =
      "That link is not a web address, so it was not opened.";
  auto url = ParseURL(address);
  if (!url) return Error(std::string(kNotAWebAddress));
  const std::string scheme = ToLowerASCII(url->scheme);
  if (scheme != "http" && scheme != "https") return Error(std::string(kNotAWebAddress));
  if (openURL_) return openURL_(rootCtx_, address);
  if (auto ctx = shellContext()) return ctx->OpenURL(address);
  return Error("application not started");
}

Status App::OpenLogFolder() {
  const std::filesystem::path dir = logging::Dir();
  if (dir.empty()) {
    return Error("There is no support log: the launcher could not create its settings folder.");
  }
  return openExplorer_(dir);
}

}  // namespace herald::app
