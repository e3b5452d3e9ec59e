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
#include "support/links.h"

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

// Links made where the system allows them (see support/links.h).
inline std::optional<std::string> makeDirLink(const fs::path& target, const fs::path& link) {
  return herald::testing::MakeDirLink(target, link);
}

inline std::optional<std::string> makeFileLink(const fs::path& target, const fs::path& link) {
  return herald::testing::MakeFileLink(target, link);
}

}  // namespace herald::patch::testing
