// An app-mode window (no tabs, no address bar) of the system's browser
// engine, showing the launcher's start page, and the window operations the
// launcher performs on it through Win32.
#pragma once

#include <windows.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

#include "base/result.h"
#include "shell/shell.h"
#include "shell/win/browser_engine_win.h"

namespace herald::shell::win {

struct AppWindowOptions {
  std::filesystem::path startPage;   // the owner-only page that forwards with the token
  std::filesystem::path profileDir;  // the engine's own profile for the launcher
  int width = 0;
  int height = 0;
};

class AppWindow {
 public:
  AppWindow() = default;
  AppWindow(const AppWindow&) = delete;
  AppWindow& operator=(const AppWindow&) = delete;
  ~AppWindow();

  // Starts the engine; the window appears shortly after. The token stays in
  // the start page: nothing secret is on the engine's command line.
  Status Start(const BrowserEngine& engine, const AppWindowOptions& options);

  // Operations on the engine's window; each waits a few seconds for it to
  // appear and does nothing when it never does.
  void Show();
  void Minimise();
  void Unminimise();
  void Maximise();
  void ToggleMaximise();
  void SetPosition(int x, int y);
  void SetSize(int width, int height);
  void Close();
  // The window's geometry now, or the last seen one once it has closed.
  std::optional<WindowGeometry> Geometry() const;

 private:
  HWND window(bool wait) const;
  std::optional<WindowGeometry> read(HWND hwnd) const;
  void watch();

  DWORD pid_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread watcher_;
  mutable std::mutex mu_;
  mutable HWND hwnd_ = nullptr;
  mutable std::optional<WindowGeometry> last_;
};

// Whether the rectangle touches a monitor (MonitorFromRect without a default).
bool RectOnAnyMonitor(int x, int y, int width, int height);

}  // namespace herald::shell::win
