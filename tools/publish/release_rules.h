// The rules file of a release: what in the release folder is not shipped,
// which files are optional, extra protected patterns and hand-retired files.
//
//   {
//     "exclude":   ["*.psd", "drafts/**"],
//     "optional":  ["uifiles/custom/**"],
//     "protected": ["userdata/**"],
//     "remove":    [{"path": "old_tool.dll", "sha256": ["<64 hex>", ...]}]
//   }
//
// Every member is optional. Patterns use the manifest's protected-pattern
// syntax: a pattern without "/" matches a file's name at any depth, one with
// "/" the whole relative path, "dir/**" a folder and everything below it;
// letter case is ignored.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "manifest/manifest.h"

namespace herald::publish {

struct ReleaseRules {
  std::vector<std::string> exclude;
  std::vector<std::string> optional;
  std::vector<std::string> protectedPatterns;
  std::vector<manifest::RemoveEntry> remove;
};

// Parses a rules document; unknown members and values of the wrong type are
// refused with a message naming them.
Result<ReleaseRules> ParseReleaseRules(std::string_view json);
Result<ReleaseRules> LoadReleaseRules(const std::filesystem::path& path);

}  // namespace herald::publish
