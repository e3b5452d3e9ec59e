// The writes of the laa module (private): the one-time backup, the atomic
// replacement of the executable and the refusal to write through links.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace herald::laa {

// ErrPathIsLink, reading "<name> is a link to another file. ...", when
// the executable or its backup path is a symbolic link or reparse point.
// Anything else (absence, a failure to look) is left to the steps that follow.
herald::Status refuseLinks(const std::filesystem::path& exe);

// Creates the backup holding `bytes` unless it exists, under the backup lock.
herald::Status makeBackup(const std::filesystem::path& backup, std::string_view bytes);

// Replaces the executable with `bytes` through a temporary file beside it
// ("<name>.<random>.tmp"), keeping its permission bits; on failure the
// executable is unchanged.
herald::Status replaceExecutable(const std::filesystem::path& exe, std::string_view bytes);

}  // namespace herald::laa
