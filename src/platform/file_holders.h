// Which programs hold a file: named in a failure so the player knows what to
// close before trying again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"

namespace herald::platform {

struct FileHolder {
  std::uint32_t pid = 0;
  std::string name;  // the executable or application name as the system reports it
};

// The processes that currently have `path` open, mapped or running, best
// effort and never including the calling process; an empty list when none is
// found. Processes this user may not inspect are left out.
Result<std::vector<FileHolder>> FileHolders(const std::filesystem::path& path);

}  // namespace herald::platform
