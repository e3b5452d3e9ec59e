// The browser-mode shell: a loopback HTTP server that serves the embedded
// interface and carries bound calls and events.
//
//   POST /api/call    {"method": "...", "args": [...]} -> {"result": ...} | {"error": "..."}
//   GET  /api/events  Server-Sent Events, "event: <name>" and "data: <json>"
//   GET  /, /assets/* the embedded interface
//
// Admission is RequestGuard's (bearer token, Host, Origin,
// content type); the server bounds what an unauthenticated client can cost.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "bridge/binding_table.h"
#include "loopback/server.h"
#include "shell/shell.h"

namespace herald::shell {

// The owner-only page, in the per-user folder, that sends a browser to the
// interface with the token: the token never appears in another process's
// arguments.
inline constexpr std::string_view kOpenPageName = "open-launcher.html";

struct HttpShellOptions {
  int port = 0;  // 0: any free port
  // Told the port once it is bound, before the startup hook runs.
  std::function<void(int port)> onListening;
  std::string token;  // empty: a fresh 128-bit random token
  loopback::LoopbackServerLimits limits;
  std::size_t maxEventStreams = 8;
  // Print "listening on http://127.0.0.1:PORT/?token=TOKEN" as the first line
  // of standard output once the port is bound (for programs that drive the
  // launcher; nothing else ever prints the token).
  bool printListening = false;
  // Folder for the page that opens the interface in a browser; empty: the
  // shell never opens a browser.
  std::filesystem::path pageFolder;
  bool openBrowser = false;  // open the page once listening
  // Opens the start page in a window of the caller's choosing (an app-mode
  // browser window) instead of the default browser. When it fails, the
  // default browser opens it.
  std::function<Status(const std::filesystem::path& startPage)> openWith;
  // Ends the shell once every page has gone (its event stream closed) and
  // none came back within this time: the window showing the page was
  // closed. Zero: the shell runs until Quit.
  std::chrono::milliseconds quitWhenPageGone{0};
  // The page is shown in a window the shell drives: call the domReady and
  // beforeClose hooks. A browser tab is not such a window.
  bool windowHooks = false;
  // What the page is told it runs in.
  ShellInfo info{"browser", false};
};

// Runs the browser-mode shell until Quit. Returns an error when the port
// cannot be bound.
Status RunHttpShell(const bridge::BindingTable& table, const Hooks& hooks,
                    const HttpShellOptions& options);

}  // namespace herald::shell
