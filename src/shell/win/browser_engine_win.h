// The browser engine that shows the launcher's interface in a window of its
// own: Microsoft Edge (part of Windows 10 and 11), else Google Chrome, as the
// system registers them under App Paths.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace herald::shell::win {

struct BrowserEngine {
  std::string name;  // "Microsoft Edge" or "Google Chrome"
  std::filesystem::path program;
};

// The first registered engine whose program exists (the user's registration
// before the machine's); nullopt when there is none.
std::optional<BrowserEngine> FindBrowserEngine();

}  // namespace herald::shell::win
