// The desktop shell as the application sees it: events to the interface,
// window operations, opening addresses and quitting. The browser-mode shell
// (shell/http) and the native shells implement it.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/context.h"
#include "base/result.h"

namespace herald::shell {

// What a shell provides, as the page learns it (GetShellInfo).
struct ShellInfo {
  // "window": the launcher's own frameless window; "app-window": a browser
  // window without tabs that the launcher opened; "browser": a browser tab.
  std::string kind;
  // The page draws the title bar's minimise, maximise and close buttons and
  // moves the window by it.
  bool windowControls = false;
};

// A window's place on the screen, in the coordinates its position calls use.
struct WindowGeometry {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool maximised = false;
  bool minimised = false;
};

// Judges a chosen folder: Ok, or the sentence that refuses it.
using FolderCheck = std::function<Status(const std::string& path)>;

class Shell {
 public:
  virtual ~Shell() = default;

  // Sends a named event with one JSON value (null for "no data") to the interface.
  virtual void Emit(std::string_view event, const nlohmann::ordered_json& data) = 0;

  virtual ShellInfo Info() const = 0;

  // Window operations; shells without a window of their own do nothing.
  virtual void Show() = 0;
  virtual void Minimise() = 0;
  virtual void Unminimise() = 0;
  virtual void Maximise() {}
  virtual void ToggleMaximise() {}
  // Starts moving the window with the pointer (a press on the page's title bar).
  virtual void StartDrag() {}
  virtual void SetPosition(int /*x*/, int /*y*/) {}
  virtual void SetSize(int /*width*/, int /*height*/) {}
  // The window's geometry; nullopt without a window.
  virtual std::optional<WindowGeometry> Geometry() const { return std::nullopt; }
  // Whether the rectangle touches one of the connected monitors.
  virtual bool RectOnAnyMonitor(int /*x*/, int /*y*/, int /*width*/, int /*height*/) const {
    return false;
  }

  // Opens an address in the default browser.
  virtual Status OpenURL(const std::string& url) = 0;
  // Opens a folder in the desktop's file manager without waiting for it.
  virtual Status OpenFolder(const std::filesystem::path& folder) = 0;

  // Asks the person to choose a folder, under `title`, with no default folder
  // and no filters. Answers the chosen path, or "" when they cancel; waits
  // until they answer or `ctx` ends. `check` (may be empty) judges a path
  // the person typed into the page's dialog: a refused path keeps the dialog
  // open with the refusal's sentence. A native dialog answers unjudged; the
  // caller judges what it gets in any case.
  virtual Result<std::string> SelectDirectory(const Context& ctx, const std::string& title,
                                              const FolderCheck& check) = 0;
  // The page's answer to a folder request that the shell sent it as an event
  // (shells without a dialog of their own ask the page); "" cancels. Shells
  // with a native dialog have no requests to answer.
  virtual Status AnswerSelectDirectory(const std::string& requestID, const std::string& path) = 0;

  // Asks the shell to end: it stops serving, runs the shutdown hook and returns
  // from Run. Safe to call from any thread.
  virtual void Quit() = 0;
};

// Lifecycle hooks every shell calls, in the order of a session.
struct Hooks {
  std::function<void(std::shared_ptr<Shell>)> startup;
  // The page has loaded (native windows: place the hidden window, then show it).
  std::function<void()> domReady;
  // The window is about to close; true keeps it open.
  std::function<bool()> beforeClose;
  std::function<void()> shutdown;
};

}  // namespace herald::shell
