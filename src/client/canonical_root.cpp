/*
 * Blank or whitespace-only text fails with "empty path"; any other text is handed to the platform
 * to canonicalise.
 */
#include "client/canonical_root.h"

#include "base/strings.h"
#include "platform/file.h"

namespace herald::client {

namespace fs = std::filesystem;

Result<fs::path> canonicalRoot(std::string_view root) {
  if (TrimSpace(root).empty()) return Error("empty path");
  return platform::CanonicalFolder(PathFromText(root));
}

}  // namespace herald::client
