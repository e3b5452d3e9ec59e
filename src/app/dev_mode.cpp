/*
 * Finds the folder that holds the running executable and decides developer mode from a local.json
 * file there. A missing, non-regular, unreadable or non-object file leaves developer mode off.
 */
#include "app/dev_mode.h"

#include <nlohmann/json.hpp>

#include "base/json_lenient.h"
#include "base/json_parse.h"
#include "platform/file.h"

namespace herald::app {

std::filesystem::path ExecutableFolder(
    const std::function<Result<std::filesystem::path>()>& executablePath) {
  std::filesystem::path exe;
  if (executablePath) {
    if (auto p = executablePath()) exe = *p;
  }
  // No executable path, or an empty one: the current folder is used, and "." when even that cannot
  // be read.
  if (exe.empty()) {
    std::error_code ec;
    auto cwd = std::filesystem::current_path(ec);
    return ec ? std::filesystem::path(".") : cwd;
  }
  if (auto resolved = platform::Canonical(exe)) exe = *resolved;
  return exe.parent_path();
}

bool DevModeMarkerOn(const std::filesystem::path& folder) {
  const auto path = folder / "local.json";
  auto info = platform::Stat(path);
  if (!info || !info->isRegular) return false;
  auto bytes = platform::ReadFile(path);
  if (!bytes) return false;
  auto doc = ParseJSON(*bytes);
  if (!doc || !doc->is_object()) return false;
  const auto* isDev = FindMemberFold(*doc, "isDev");
  // A missing or null "isDev" switches the mode on; only an explicit false turns it off.
  if (isDev == nullptr || isDev->is_null()) return true;
  if (!isDev->is_boolean()) return false;  // a value that does not decode is a decoding error
  return isDev->get<bool>();
}

}  // namespace herald::app
