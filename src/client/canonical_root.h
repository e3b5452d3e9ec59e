// canonicalRoot: the folder a client root names, links resolved. Internal.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace herald::client {

// Makes `root` absolute, resolves symbolic links and junctions (keeping the
// absolute path when that fails), cleans it and checks that it is a folder.
// Errors: "empty path" for blank text, "not a directory", or the system error.
Result<std::filesystem::path> canonicalRoot(std::string_view root);

}  // namespace herald::client
