// Symbolic links for tests, made where the system allows them (Windows and
// wine may refuse): each returns why it could not, so the caller can skip
// with the reason, or nullopt once the link exists and is seen as a link or
// reparse point.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace herald::testing {

std::optional<std::string> MakeFileLink(const std::filesystem::path& target,
                                        const std::filesystem::path& link);
std::optional<std::string> MakeDirLink(const std::filesystem::path& target,
                                       const std::filesystem::path& link);

}  // namespace herald::testing
