#include <cstdlib>

#include "base/strings.h"
#include "platform/env.h"
#include "platform/file.h"
#include "platform/paths.h"

namespace herald::platform {

Result<std::filesystem::path> ExecutablePath() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return Error::System("executable path: " + ec.message(), ec);
  return p;
}

Result<std::filesystem::path> UserConfigDir() {
  std::string dir = Getenv("XDG_CONFIG_HOME");
  if (!dir.empty()) {
    std::filesystem::path p(dir);
    if (!p.is_absolute()) return Error("path in $XDG_CONFIG_HOME is relative");
    return p;
  }
  std::string home = Getenv("HOME");
  if (home.empty()) return Error("neither $XDG_CONFIG_HOME nor $HOME are defined");
  return std::filesystem::path(home) / ".config";
}

Result<std::filesystem::path> HomeDir() {
  std::string home = Getenv("HOME");
  if (home.empty()) return Error("$HOME is not defined");
  return std::filesystem::path(home);
}

// Not the player's own home: texts that reach the page show the home folder
// masked, and an example reads the same for everyone.
std::string ExampleClientFolder() { return "/home/you/Games/EverQuest"; }

}  // namespace herald::platform
