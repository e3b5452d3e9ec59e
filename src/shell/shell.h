// The desktop shell as the application sees it: events to the interface,
// window operations, opening addresses and quitting. The browser-mode shell
// (shell/http) and the native shells implement it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/context.h"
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
  // Opens a folder in the desktop's file manager without waiting for it.
  virtual Status OpenFolder(const std::filesystem::path& folder) = 0;

  // Asks the person to choose a folder, under `title`, with no default folder
  // and no filters. Answers the chosen path, or "" when they cancel; waits
  // until they answer or `ctx` ends.
  virtual Result<std::string> SelectDirectory(const Context& ctx, const std::string& title) = 0;
  // The page's answer to a folder request that the shell sent it as an event
  // (shells without a dialog of their own ask the page); "" cancels. Shells
  // with a native dialog have no requests to answer.
  virtual Status AnswerSelectDirectory(const std::string& requestID, const std::string& path) = 0;

  // Asks the shell to end: it stops serving, runs the shutdown hook and returns
  // from Run. Safe to call from any thread.
  virtual void Quit() = 0;
};

}  // namespace herald::shell
