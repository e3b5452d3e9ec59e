// Helpers shared by the patch tests: file hashes, leftover temporary files
// and links made where the system allows them.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "crypto/sha256.h"
#include "patch/patch.h"
#include "patch/paths.h"

namespace herald::patch::testing {

namespace fs = std::filesystem;

inline std::string hashOf(std::string_view content) { return crypto::Sha256Hex(content); }

inline std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Every file below `dir` whose name ends in ".tmp".
inline int countTemps(const fs::path& dir) {
  int n = 0;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    if (it->path().extension() == ".tmp") ++n;
  }
  return n;
}

inline bool seenAsLink(const fs::path& path) {
  const Status st = rejectReparsePoint(path);
  return !st && Is(st.error(), ErrDestinationIsLink);
}

// Makes `link` a symbolic link to the folder `target` (a reparse point on
// Windows). Returns why it could not when the system refuses, or when the
// link it made is not seen as one, so the caller can skip with the reason.
inline std::optional<std::string> makeDirLink(const fs::path& target, const fs::path& link) {
  std::error_code ec;
  fs::create_directory_symlink(target, link, ec);
  if (ec) return "symbolic links cannot be made here: " + ec.message();
  if (!seenAsLink(link)) {
    return "the link was made but the system does not report it as a link or reparse point";
  }
  return std::nullopt;
}

inline std::optional<std::string> makeFileLink(const fs::path& target, const fs::path& link) {
  std::error_code ec;
  fs::create_symlink(target, link, ec);
  if (ec) return "symbolic links cannot be made here: " + ec.message();
  if (!seenAsLink(link)) {
    return "the link was made but the system does not report it as a link or reparse point";
  }
  return std::nullopt;
}

}  // namespace herald::patch::testing
