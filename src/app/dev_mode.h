// The executable folder and the developer-mode marker file beside it.
#pragma once

#include <filesystem>
#include <functional>

#include "base/result.h"

namespace herald::app {

// The running executable's folder, with symbolic links resolved (the
// unresolved path when that fails). When the executable path is unknown the
// current working folder stands in.
std::filesystem::path ExecutableFolder(
    const std::function<Result<std::filesystem::path>()>& executablePath);

// Whether local.json in `folder` switches developer mode on: a regular file
// holding a JSON object whose optional bool "isDev" is not false.
bool DevModeMarkerOn(const std::filesystem::path& folder);

}  // namespace herald::app
