// The launcher's own window: a frameless GTK window with a WebKitGTK view on
// Linux (desktop_shell_posix.cpp, shell/gtk/), and on Windows an app-mode
// window of the system's browser engine on the loopback bridge
// (desktop_shell_win.cpp, shell/win/). Both carry the same bound calls and
// events as browser mode, so the page's one bridge module works in all three.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "base/result.h"
#include "bridge/binding_table.h"
#include "shell/shell.h"

namespace herald::shell {

struct WindowDescription {
  std::string title = "The Gilded Herald";
  int width = 1100;
  int height = 720;
  int minWidth = 960;
  int minHeight = 600;
  // Shown behind the page until it paints: red 8, green 7, blue 10, opaque.
  std::uint8_t red = 8, green = 7, blue = 10;
  // Per-user folder for what the shell keeps (the browser profile on Windows).
  std::filesystem::path stateFolder;
};

// Runs the window until it closes: Startup when the shell is ready, DomReady
// when the page has loaded (the window stays hidden until DomReady shows it),
// BeforeClose and Shutdown when it closes. Fails, before any hook ran, when
// no window can be shown here (no display, no browser engine); the caller
// then reports it.
Status RunDesktopShell(const bridge::BindingTable& table, const Hooks& hooks,
                       const WindowDescription& window);

}  // namespace herald::shell
