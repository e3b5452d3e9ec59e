// The launcher's own window on Windows: the interface in an app-mode window
// of the system's browser engine, on the loopback bridge. The launcher ends
// when that window closes (its page's event stream ends and no page comes
// back within a moment).
#include <chrono>
#include <memory>
#include <mutex>

#include "shell/desktop_shell.h"
#include "shell/http/http_shell.h"
#include "shell/win/app_window_win.h"
#include "shell/win/browser_engine_win.h"

namespace herald::shell {
namespace {

using namespace std::chrono_literals;

// A page reloading reconnects well within this.
constexpr auto kPageGoneGrace = 4s;

// The browser-mode shell with the engine's window as its window: events,
// calls and folder requests go through the bridge, window operations to the
// window.
class AppWindowShell final : public Shell {
 public:
  explicit AppWindowShell(win::AppWindow& window) : window_(window) {}

  void SetInner(std::shared_ptr<Shell> inner) {
    std::lock_guard lock(mu_);
    inner_ = std::move(inner);
  }

  ShellInfo Info() const override { return {"app-window", false}; }
  void Emit(std::string_view event, const nlohmann::ordered_json& data) override {
    inner()->Emit(event, data);
  }
  void Show() override { window_.Show(); }
  void Minimise() override { window_.Minimise(); }
  void Unminimise() override { window_.Unminimise(); }
  void Maximise() override { window_.Maximise(); }
  void ToggleMaximise() override { window_.ToggleMaximise(); }
  void SetPosition(int x, int y) override { window_.SetPosition(x, y); }
  void SetSize(int width, int height) override { window_.SetSize(width, height); }
  std::optional<WindowGeometry> Geometry() const override { return window_.Geometry(); }
  bool RectOnAnyMonitor(int x, int y, int width, int height) const override {
    return win::RectOnAnyMonitor(x, y, width, height);
  }
  Status OpenURL(const std::string& url) override { return inner()->OpenURL(url); }
  Status OpenFolder(const std::filesystem::path& folder) override {
    return inner()->OpenFolder(folder);
  }
  Result<std::string> SelectDirectory(const Context& ctx, const std::string& title,
                                      const FolderCheck& check) override {
    return inner()->SelectDirectory(ctx, title, check);
  }
  Status AnswerSelectDirectory(const std::string& requestID, const std::string& path) override {
    return inner()->AnswerSelectDirectory(requestID, path);
  }
  void Quit() override { inner()->Quit(); }

 private:
  std::shared_ptr<Shell> inner() const {
    std::lock_guard lock(mu_);
    return inner_;
  }

  win::AppWindow& window_;
  mutable std::mutex mu_;
  std::shared_ptr<Shell> inner_;
};

}  // namespace

Status RunDesktopShell(const bridge::BindingTable& table, const Hooks& hooks,
                       const WindowDescription& window) {
  const auto engine = win::FindBrowserEngine();
  if (!engine) {
    return Error(
        "no browser engine for the launcher window (Microsoft Edge or Google Chrome is not "
        "installed)");
  }
  win::AppWindow appWindow;
  auto shell = std::make_shared<AppWindowShell>(appWindow);

  Hooks wrapped = hooks;
  wrapped.startup = [&hooks, shell](std::shared_ptr<Shell> inner) {
    shell->SetInner(std::move(inner));
    if (hooks.startup) hooks.startup(shell);
  };
  HttpShellOptions options;
  options.pageFolder = window.stateFolder;
  options.info = shell->Info();
  options.windowHooks = true;
  options.quitWhenPageGone = kPageGoneGrace;
  options.openWith = [&](const std::filesystem::path& startPage) {
    return appWindow.Start(*engine, {.startPage = startPage,
                                     .profileDir = window.stateFolder / "browser",
                                     .width = window.width,
                                     .height = window.height});
  };
  Status ran = RunHttpShell(table, wrapped, options);
  appWindow.Close();
  return ran;
}

}  // namespace herald::shell
