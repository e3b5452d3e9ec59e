// file:// configuration addresses, for development.
#include <chrono>
#include <cstdint>

#include <fmt/format.h>

#include "base/strings.h"
#include "config/remote.h"
#include "config/remote_internal.h"
#include "platform/file.h"

namespace herald::config::detail {
namespace {

// A host that stands for a Windows drive letter: "C" or "C:".
bool isDriveHost(std::string_view host) { return host.size() == 1 || host.ends_with(':'); }

}  // namespace

Result<std::filesystem::path> FileURLPath(const URL& url, bool windowsPaths) {
  std::string path;
  if (url.host.empty() || url.host == "localhost") {
    path = url.path;
    if (windowsPaths && path.starts_with('/')) path.erase(0, 1);
    // Checked after the slash is dropped, so under windowsPaths a path of just / counts as empty.
    if (path.empty()) return Error("config: file URL path must not be empty");
  } else if (isDriveHost(url.host)) {
    std::string drive = url.host.ends_with(':') ? url.host : url.host + ":";
    // A drive host with no path maps to the drive's root, for example C:/.
    path = drive + (url.path.empty() ? std::string("/") : url.path);
  } else {
    return Error(fmt::format("config: file URL host {} is not supported (UNC paths rejected)",
                             Quote(url.host)));
  }
  if (windowsPaths) path = ReplaceAll(path, "/", "\\");
  return PathFromText(path);
}

Result<Document> FetchFile(const Context& ctx, const URL& url) {
  if (auto ended = ctx.Err()) return *ended;
  HERALD_ASSIGN_OR_RETURN(std::filesystem::path path, FileURLPath(url, WindowsFilePaths()));
  HERALD_ASSIGN_OR_RETURN(platform::FileInfo info, platform::Stat(path));
  const Error tooLarge(fmt::format("config: body exceeds {} bytes", kMaxBodyBytes));
  // The size from the stat is checked first, so an oversized file is refused without being read.
  if (info.size > std::uint64_t(kMaxBodyBytes)) return tooLarge;
  HERALD_ASSIGN_OR_RETURN(std::string body, platform::ReadFileUpTo(path, kMaxBodyBytes));
  // The file may have grown since it was looked at.
  if (body.size() > std::size_t(kMaxBodyBytes)) return tooLarge;

  const auto nanos =
      std::chrono::duration_cast<std::chrono::nanoseconds>(info.modTime.time_since_epoch());
  Document doc;
  doc.body = std::move(body);
  // Example: a modification time 255 ns after the epoch gives the tag ff in double quotes. The tag
  // changes whenever the file's time does.
  doc.etag = fmt::format("\"{:x}\"", static_cast<std::int64_t>(nanos.count()));
  doc.fetchedAt = info.modTime;
  return doc;
}

}  // namespace herald::config::detail
