// Listing and reading the files of a release folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace herald::publish {

struct ScannedFile {
  std::string rel;  // "/"-separated path below the folder
  std::filesystem::path abs;
  std::uint64_t size = 0;
};

// Every regular file below `dir`, sorted by relative path, without those that
// match `exclude` (protected-pattern syntax). A symbolic link or junction, a
// device or other special file, or a name that is not UTF-8 fails the scan
// with a message naming it: a release is made of real files only.
Result<std::vector<ScannedFile>> ScanReleaseFolder(const std::filesystem::path& dir,
                                                   const std::vector<std::string>& exclude);

// Reads `path` in chunks, handing each to `chunk`, and returns the lowercase
// hex SHA-256 and the size of what was read.
struct HashedFile {
  std::string sha256;
  std::uint64_t size = 0;
};
Result<HashedFile> ReadHashed(const std::filesystem::path& path,
                              const std::function<Status(std::string_view)>& chunk);

}  // namespace herald::publish
