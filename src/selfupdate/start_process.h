// Starting the updated launcher.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"

namespace herald::selfupdate {

// Starts `program` with `args` and does not wait for it; the new process
// outlives this one. Errors are the system's.
Status StartDetached(const std::filesystem::path& program, const std::vector<std::string>& args);

}  // namespace herald::selfupdate
