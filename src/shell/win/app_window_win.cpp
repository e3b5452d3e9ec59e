/*
 * Starts a browser engine in app mode on a local start page, then finds and drives its top-level
 * window through Win32. Start builds the command line, creates the process, keeps only its id and
 * starts a watcher thread. window() finds the engine's window by enumerating top-level windows of
 * that process and caches the handle under mu_. The watcher records the window's geometry every
 * 250 ms into last_, so Geometry can still answer after the window closes. The destructor sets
 * stopping_ and joins the watcher.
 */
#include "shell/win/app_window_win.h"

#include <chrono>
#include <string>

#include <fmt/format.h>

#include "base/strings.h"
#include "platform/command_line_win.h"
#include "platform/syserror.h"
#include "platform/utf16_win.h"

namespace herald::shell::win {
namespace {

using namespace std::chrono_literals;

// How long window(true) keeps polling before it gives up and returns null.
constexpr auto kAppearWait = 5s;
// How often the watcher records the geometry, so the geometry kept is at most this old when the
// window closes.
constexpr auto kWatchPeriod = 250ms;

// A file: address for `path`, every byte outside the unreserved set escaped.
std::string fileURL(const std::filesystem::path& path) {
  std::string out = "file:///";
  for (unsigned char c : PathText(path)) {
    if (c == '\\') {
      out += '/';
    } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '.' || c == '_' || c == '~' || c == '/' || c == ':') {
      out += static_cast<char>(c);
    } else {
      // Every other byte, including each byte of a multi-byte character, becomes %XX; c is
      // unsigned, so bytes above 0x7F print as two hex digits.
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

// Carries the process id into EnumWindows and carries the first matching window back out.
struct Search {
  DWORD pid;
  HWND found = nullptr;
};

// The engine's visible, titled, unowned top-level window.
BOOL CALLBACK matchWindow(HWND hwnd, LPARAM param) {
  // Returning TRUE continues the enumeration; FALSE stops it at the first match.
  auto* search = reinterpret_cast<Search*>(param);
  DWORD owner = 0;
  ::GetWindowThreadProcessId(hwnd, &owner);
  // This skips windows of other processes, hidden windows, owned windows such as dialogs, and
  // windows with no title.
  if (owner != search->pid || !::IsWindowVisible(hwnd) || ::GetWindow(hwnd, GW_OWNER) != nullptr ||
      ::GetWindowTextLengthW(hwnd) == 0) {
    return TRUE;
  }
  search->found = hwnd;
  return FALSE;
}

}  // namespace

// The watcher sees stopping_ within one period; it must be joined before the members it uses are
// destroyed.
AppWindow::~AppWindow() {
  stopping_ = true;
  if (watcher_.joinable()) watcher_.join();
}

Status AppWindow::Start(const BrowserEngine& engine, const AppWindowOptions& options) {
  const std::wstring program = engine.program.wstring();
  // The quoted program is also the first argument; each further argument is built as narrow text,
  // widened, then quoted on its own.
  std::wstring commandLine = platform::QuoteCommandLineArgument(program);
  for (const std::string& arg :
       {"--app=" + fileURL(options.startPage), "--user-data-dir=" + PathText(options.profileDir),
        std::string("--no-first-run"), std::string("--no-default-browser-check"),
        fmt::format("--window-size={},{}", options.width, options.height)}) {
    commandLine += L" " + platform::QuoteCommandLineArgument(platform::Widen(arg));
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &info)) {
    return platform::LastSystemError("start", engine.program);
  }
  ::CloseHandle(info.hThread);
  ::CloseHandle(info.hProcess);
  // Both handles are closed, so the engine is tracked by this id alone.
  pid_ = info.dwProcessId;
  // The watcher starts only after pid_ is set, so its first search already has an id.
  watcher_ = std::thread([this] { watch(); });
  return Ok();
}

HWND AppWindow::window(bool wait) const {
  const auto until = std::chrono::steady_clock::now() + kAppearWait;
  while (true) {
    {
      std::lock_guard lock(mu_);
      // A cached handle is reused only while IsWindow still reports it; otherwise the cache is
      // cleared and the search runs again.
      if (hwnd_ != nullptr && ::IsWindow(hwnd_)) return hwnd_;
      hwnd_ = nullptr;
    }
    // While pid_ is 0, Start has not succeeded, and no search is made.
    if (pid_ != 0) {
      Search search{pid_};
      ::EnumWindows(matchWindow, reinterpret_cast<LPARAM>(&search));
      if (search.found != nullptr) {
        std::lock_guard lock(mu_);
        hwnd_ = search.found;
        return hwnd_;
      }
    }
    // Without wait there is one pass; with wait the search repeats every 50 ms until the deadline
    // or stopping_.
    if (!wait || stopping_ || std::chrono::steady_clock::now() >= until) return nullptr;
    std::this_thread::sleep_for(50ms);
  }
}

std::optional<WindowGeometry> AppWindow::read(HWND hwnd) const {
  RECT r{};
  // This fails when the window has gone since it was looked up.
  if (!::GetWindowRect(hwnd, &r)) return std::nullopt;
  WindowGeometry g;
  g.minimised = ::IsIconic(hwnd) != 0;
  g.maximised = ::IsZoomed(hwnd) != 0;
  g.x = r.left;
  g.y = r.top;
  // Example: left 100 and right 900 give a width of 800.
  g.width = r.right - r.left;
  g.height = r.bottom - r.top;
  return g;
}

// Remembers the window's geometry while it exists, so that the placement can
// be saved after the window has closed.
void AppWindow::watch() {
  while (!stopping_) {
    if (HWND hwnd = window(false)) {
      if (auto g = read(hwnd)) {
        std::lock_guard lock(mu_);
        // A minimised window's rectangle is the taskbar's: keep the last one.
        if (g->minimised && last_) {
          // Only the flag changes; the position and size seen before minimising are kept. With no
          // earlier reading, the minimised rectangle is stored as is.
          last_->minimised = true;
        } else {
          last_ = g;
        }
      }
    }
    std::this_thread::sleep_for(kWatchPeriod);
  }
}

std::optional<WindowGeometry> AppWindow::Geometry() const {
  // A live reading is preferred; last_ is used only when there is no window or it cannot be read.
  if (HWND hwnd = window(false)) {
    if (auto g = read(hwnd)) return g;
  }
  std::lock_guard lock(mu_);
  return last_;
}

void AppWindow::Show() {
  if (HWND hwnd = window(true)) {
    ::ShowWindow(hwnd, SW_SHOW);
    ::SetForegroundWindow(hwnd);
  }
}

void AppWindow::Minimise() {
  if (HWND hwnd = window(true)) ::ShowWindow(hwnd, SW_MINIMIZE);
}

void AppWindow::Unminimise() {
  // The restore runs only when the window is minimised, because SW_RESTORE would also take a
  // maximised window back to normal size.
  if (HWND hwnd = window(true); hwnd != nullptr && ::IsIconic(hwnd)) {
    ::ShowWindow(hwnd, SW_RESTORE);
  }
}

void AppWindow::Maximise() {
  if (HWND hwnd = window(true)) ::ShowWindow(hwnd, SW_MAXIMIZE);
}

void AppWindow::ToggleMaximise() {
  if (HWND hwnd = window(true)) ::ShowWindow(hwnd, ::IsZoomed(hwnd) ? SW_RESTORE : SW_MAXIMIZE);
}

void AppWindow::SetPosition(int x, int y) {
  if (HWND hwnd = window(true)) {
    ::SetWindowPos(hwnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

void AppWindow::SetSize(int width, int height) {
  if (HWND hwnd = window(true)) {
    ::SetWindowPos(hwnd, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

void AppWindow::Close() {
  // This posts WM_CLOSE and returns without waiting, so the engine decides whether and when to
  // close.
  if (HWND hwnd = window(false)) ::PostMessageW(hwnd, WM_CLOSE, 0, 0);
}

bool RectOnAnyMonitor(int x, int y, int width, int height) {
  const RECT r{x, y, x + width, y + height};
  return ::MonitorFromRect(&r, MONITOR_DEFAULTTONULL) != nullptr;
}

}  // namespace herald::shell::win
