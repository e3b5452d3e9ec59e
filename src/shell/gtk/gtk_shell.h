// The launcher's own window on Linux: a frameless GTK 3 window holding a
// WebKitGTK web view that shows the interface from herald://app/ and carries
// bound calls and events over the view's script channel (bridge_script.h).
//
// Threads: the thread that calls Create and Run is the GTK main thread; every
// GTK call happens there. Bound calls run on threads of their own (they block
// on the network and on dialogs) and their answers go back through the main
// thread. The Shell operations may be called from any thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "base/result.h"
#include "bridge/binding_table.h"
#include "shell/desktop_shell.h"
#include "shell/gtk/app_scheme.h"
#include "shell/gtk/bridge_script.h"
#include "shell/gtk/main_thread.h"
#include "shell/shell.h"

namespace herald::shell::gtk {

class GtkShell final : public Shell, public std::enable_shared_from_this<GtkShell> {
 public:
  // Opens the display and builds the hidden window; fails when GTK cannot
  // open a display. `table` and `hooks` must outlive Run.
  static Result<std::shared_ptr<GtkShell>> Create(const bridge::BindingTable& table,
                                                  const Hooks& hooks,
                                                  const WindowDescription& window,
                                                  AssetLookup assets);
  ~GtkShell() override;

  // Startup, loads the page, runs the main loop until the window is gone,
  // then Shutdown; returns after every bound call in flight has answered.
  void Run();

  // Evaluates `script` in the page and returns its completion value as JSON
  // text ("null" for undefined). Waits, so not from the main thread; fails
  // when the window is gone or the page does not answer within 10 seconds.
  Result<std::string> EvaluateScript(const std::string& script);

  void Emit(std::string_view event, const nlohmann::ordered_json& data) override;
  ShellInfo Info() const override { return {"window", true}; }

  void Show() override;
  void Minimise() override;
  void Unminimise() override;
  void Maximise() override;
  void ToggleMaximise() override;
  void StartDrag() override;
  void SetPosition(int x, int y) override;
  void SetSize(int width, int height) override;
  std::optional<WindowGeometry> Geometry() const override;
  bool RectOnAnyMonitor(int x, int y, int width, int height) const override;

  Status OpenURL(const std::string& url) override;
  Status OpenFolder(const std::filesystem::path& folder) override;
  Result<std::string> SelectDirectory(const Context& ctx, const std::string& title,
                                      const FolderCheck& check) override;
  Status AnswerSelectDirectory(const std::string& requestID, const std::string& path) override;

  // Closes the window: BeforeClose runs (its answer cannot keep the window
  // open here), then the main loop ends and Run runs Shutdown.
  void Quit() override;

 private:
  struct Widgets;  // the GTK objects, main thread only

  GtkShell(const bridge::BindingTable& table, const Hooks& hooks);

  void onMain(std::function<void()> fn) const;
  void build(const WindowDescription& window, AssetLookup assets);
  void evaluate(const std::string& script);
  void flushEvents();
  void startCall(nlohmann::ordered_json id, CallRequest call);
  void closeWindow();

  struct Signals;  // the GTK signal handlers
  friend struct Signals;

  const bridge::BindingTable& table_;
  const Hooks& hooks_;
  MainThread main_;
  std::unique_ptr<Widgets> w_;

  // Events wait here until the page has loaded.
  std::mutex eventsMu_;
  std::deque<std::string> pendingEvents_;
  bool pageLoaded_ = false;
  bool flushPosted_ = false;
  bool closed_ = false;

  // Bound calls still running; Run waits for them before it returns.
  std::mutex callsMu_;
  std::condition_variable callsCv_;
  int callsInFlight_ = 0;
};

}  // namespace herald::shell::gtk
