// The browser-mode shell: a loopback HTTP server that serves the embedded
// interface and carries bound calls and events.
//
//   POST /api/call    {"method": "...", "args": [...]} -> {"result": ...} | {"error": "..."}
//   GET  /api/events  Server-Sent Events, "event: <name>" and "data: <json>"
//   GET  /, /assets/* the embedded interface
//
// Every request must carry the session token (Authorization: Bearer, or the
// HttpOnly cookie that a page load with ?token= sets) and a Host header naming
// the loopback address and port; anything else is answered 403.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "bridge/binding_table.h"
#include "shell/shell.h"

namespace herald::shell {

struct HttpShellOptions {
  int port = 0;       // 0: any free port
  std::string token;  // empty: a fresh 128-bit random token
  std::size_t maxRequestBytes = 1 << 20;
  bool openBrowser = false;  // open the page in the default browser once listening
};

// Lifecycle hooks the shell calls, in the order of a session.
struct Hooks {
  std::function<void(std::shared_ptr<Shell>)> startup;
  std::function<void()> domReady;
  std::function<void()> shutdown;
};

class HttpShell;

// Runs the browser-mode shell until Quit. Prints the "listening on ..." line
// as the first line of standard output once the port is bound. Returns an
// error when the port cannot be bound.
Status RunHttpShell(const bridge::BindingTable& table, const Hooks& hooks,
                    const HttpShellOptions& options);

}  // namespace herald::shell
