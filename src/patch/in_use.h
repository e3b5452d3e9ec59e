// Naming the programs that hold a file a patch step could not replace
// (private to the patch module).
#pragma once

#include <filesystem>

#include "base/error.h"

namespace herald::patch {

// When `err` says another program holds the file (in use, or access denied,
// which is how Windows refuses to rename over a file another program has
// open), the same error with "; in use by <name> (pid <n>), <name2> (pid <m>)"
// appended to its text, naming the processes that hold `path`. The result
// wraps `err`, so its identities, system code and player sentence stay the
// same. Otherwise, or when no holder is found, `err` unchanged.
Error nameHolders(const Error& err, const std::filesystem::path& path);

}  // namespace herald::patch
