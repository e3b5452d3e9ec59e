// The desktop shell as the application sees it: events to the interface,
// window operations, opening addresses and quitting. The browser-mode shell
// (shell/http) and the native shells implement it.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace herald::shell {

class Shell {
 public:
  virtual ~Shell() = default;

  // Sends a named event with one JSON value (null for "no data") to the interface.
  virtual void Emit(std::string_view event, const nlohmann::ordered_json& data) = 0;

  // Window operations; shells without a window of their own do nothing.
  virtual void Show() = 0;
  virtual void Minimise() = 0;
  virtual void Unminimise() = 0;

  // Opens an address in the default browser.
  virtual Status OpenURL(const std::string& url) = 0;

  // Asks the shell to end: it stops serving, runs the shutdown hook and returns
  // from Run. Safe to call from any thread.
  virtual void Quit() = 0;
};

}  // namespace herald::shell
