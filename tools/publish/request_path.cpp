/*
 * Turns a request path into an open file below a root folder. OpenRequestPath refuses fragments,
 * percent-decodes the path and requires a leading "/". It then walks one segment at a time,
 * opening each folder through the one before and the last segment as a file. segmentFault refuses
 * segments that could leave the tree or name something unusual. stepRefusal maps open errors to
 * 404. Folders, non-regular files and files with more than one hard link are refused at the end.
 */
#include "publish/request_path.h"

#include <optional>

#include <fmt/format.h>

#include "base/strings.h"
#include "base/url.h"
#include "manifest/manifest.h"
#include "platform/syserror.h"

namespace herald::publish {
namespace {

// Why a decoded path segment may not name anything below the folder, or "".
std::string_view segmentFault(std::string_view segment) {
  // This catches "//", a trailing "/" and the bare path "/".
  if (segment.empty()) return "an empty path segment";
  if (segment == "." || segment == "..") return "a dot segment";
  for (char c : segment) {
    if (c == '\\') return "a backslash in the path";
    if (c == ':') return "a colon in the path";
    // This covers NUL and the other bytes below 0x20, as well as DEL.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return "a control character in the path";
  }
  // Checked after "." and "..", so those keep their own message; any other leading dot is refused
  // here.
  if (segment.starts_with('.')) return "a dot file";
  if (manifest::IsReservedDeviceName(segment)) return "a device name";
  return {};
}

// The refusal for a step that could not be opened; `walked` is the relative
// path up to that step.
Refusal stepRefusal(const Error& err, std::string_view walked) {
  // The link test comes before the not-exist test so a link gets the more specific text. The
  // status is 404 in every case; only the text differs.
  if (Is(err, platform::ErrIsLink)) return {404, fmt::format("{} is a link", Quote(walked))};
  if (platform::IsNotExist(err)) return {404, "no such file"};
  return {404, err.Text()};
}

}  // namespace

std::expected<ServedFile, Refusal> OpenRequestPath(const platform::Folder& root,
                                                   std::string_view rawPath) {
  if (rawPath.find('#') != std::string_view::npos) {
    return std::unexpected(Refusal{400, "a fragment in the request path"});
  }
  // Decoding comes before splitting, so an escaped "/" separates segments like a plain one, and an
  // escaped ".." is still caught per segment.
  auto decoded = PathUnescape(rawPath);
  if (!decoded) return std::unexpected(Refusal{400, decoded.error().Text()});
  std::string_view rest = *decoded;
  if (!rest.starts_with('/')) return std::unexpected(Refusal{400, "a relative request path"});
  rest.remove_prefix(1);

  // Assigning a new subfolder to `below` replaces the previous one, so at most one subfolder
  // handle is held. `at` points either at `root` or into `below`.
  std::optional<platform::Folder> below;  // the last folder opened below `root`
  const platform::Folder* at = &root;
  std::string walked;  // the relative path so far, for the log
  while (true) {
    const auto slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    if (auto fault = segmentFault(segment); !fault.empty()) {
      return std::unexpected(Refusal{404, std::string(fault)});
    }
    walked += walked.empty() ? "" : "/";
    walked += segment;
    if (slash != std::string_view::npos) {
      auto next = at->Subfolder(segment);
      if (!next) return std::unexpected(stepRefusal(next.error(), walked));
      below = std::move(*next);
      at = &*below;
      rest.remove_prefix(slash + 1);
      continue;
    }
    auto file = at->OpenRead(segment);
    if (!file) return std::unexpected(stepRefusal(file.error(), walked));
    auto info = file->Info();
    // The file opened but its details could not be read, which is a server-side failure, hence
    // 500.
    if (!info) return std::unexpected(Refusal{500, info.error().Text()});
    if (info->isDir) return std::unexpected(Refusal{404, "a folder"});
    if (!info->isRegular) return std::unexpected(Refusal{404, "not a regular file"});
    // More than one link means the same file also exists under another name, possibly outside the
    // walked path, so it is not served.
    if (info->links > 1) {
      return std::unexpected(
          Refusal{404, fmt::format("{} has {} hard links", Quote(walked), info->links)});
    }
    // The last segment is returned as the served file's name.
    return ServedFile{std::move(*file), *info, std::string(segment)};
  }
}

}  // namespace herald::publish
