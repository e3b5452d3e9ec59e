// Where a staged build goes: the staging directory and its checks, the staged
// file name and the staged path.
#include <fmt/format.h>

#include "base/strings.h"
#include "platform/file.h"
#include "selfupdate/errors.h"
#include "selfupdate/internal.h"
#include "selfupdate/release_layout.h"
#include "version/version.h"

namespace herald::selfupdate {
namespace {

// Letters, digits, "." and "-" stay; everything else is dropped. Only ASCII
// letters and digits are kept, so a staged name is plain ASCII on every file
// system.
std::string sanitizePrerelease(std::string_view prerelease) {
  std::string out;
  for (char c : prerelease) {
    // Plain character ranges are used, so no locale adds letters; "rc_1" becomes "rc1".
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '-';
    if (keep) out += c;
  }
  return out;
}

}  // namespace

// Lstat looks at the link itself rather than following it.
Status rejectReparsePoint(const fs::path& path) {
  HERALD_ASSIGN_OR_RETURN(const platform::FileInfo info, platform::Lstat(path));
  if (info.isLink) return Error("path is a reparse point");
  return Ok();
}

Status ensureStagingDir(const std::string& dir) {
  // A blank or all-space name is refused before any folder is made.
  if (TrimSpace(dir).empty()) return Error("staging directory is required");
  const fs::path path = PathFromText(dir);
  HERALD_TRY(platform::MakeDirs(path, 0700));
  HERALD_TRY(rejectReparsePoint(path));
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  if (ec) return Error::System("absolute path: " + ec.message(), ec);
  // Canonical resolves links along the whole path. When the result differs from the given path,
  // the resolved folder is checked again for being a link.
  HERALD_ASSIGN_OR_RETURN(const fs::path resolved, platform::Canonical(absolute));
  const fs::path cleaned = CleanPath(resolved);
  if (cleaned != CleanPath(path)) HERALD_TRY(rejectReparsePoint(cleaned));
  return Ok();
}

herald::Result<std::string> stagedFilename(const Latest& latest) {
  auto v = version::Parse(latest.Version);
  if (!v) return KindError(ErrVerification, fmt::format("version: {}", v.error().Text()));
  // For version 1.2.5-rc.1 this gives the prefix, then "1.2.5-rc.1", then the platform suffix. A
  // prerelease that sanitizes to nothing adds no dash.
  std::string name = fmt::format("{}{}.{}.{}", kStagedPrefix, v->major, v->minor, v->patch);
  if (std::string pre = sanitizePrerelease(v->prerelease); !pre.empty()) name += "-" + pre;
  name += layout::StagedSuffix();
  // This check runs on the finished name, so ".." or a path separator is never used as a file
  // name.
  if (name.find("..") != std::string::npos || name.find_first_of("/\\") != std::string::npos) {
    return KindError(ErrVerification, "invalid staged filename");
  }
  return name;
}

herald::Result<fs::path> stagedPathFor(const std::string& dir, const Latest& latest) {
  HERALD_ASSIGN_OR_RETURN(const std::string name, stagedFilename(latest));
  const fs::path base = CleanPath(PathFromText(dir));
  const fs::path staged = CleanPath(base / PathFromText(name));
  // lexically_relative gives an empty path, or one starting with "..", when staged does not lie
  // under base; both are refused.
  const fs::path relative = staged.lexically_relative(base);
  if (relative.empty() || *relative.begin() == "..") {
    return KindError(ErrVerification, "staged path escapes staging directory");
  }
  return staged;
}

}  // namespace herald::selfupdate
