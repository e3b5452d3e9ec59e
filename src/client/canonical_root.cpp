#include "client/canonical_root.h"

#include <system_error>

#include "base/strings.h"
#include "platform/file.h"

namespace herald::client {

namespace fs = std::filesystem;

Result<fs::path> canonicalRoot(std::string_view root) {
  if (TrimSpace(root).empty()) return Error("empty path");
  std::error_code ec;
  fs::path path = fs::absolute(PathFromText(root), ec);
  if (ec) return Error::System("absolute path: " + ec.message(), ec);
  if (auto resolved = platform::Canonical(path)) path = *resolved;
  path = CleanPath(path);
  HERALD_ASSIGN_OR_RETURN(platform::FileInfo info, platform::Stat(path));
  if (!info.isDir) return Error("not a directory");
  return path;
}

}  // namespace herald::client
