#include "publish/request_path.h"

#include <fmt/format.h>

#include "base/strings.h"
#include "base/url.h"
#include "manifest/manifest.h"
#include "platform/syserror.h"

namespace herald::publish {
namespace {

// Why a decoded path segment may not name anything below the folder, or "".
std::string_view segmentFault(std::string_view segment) {
  if (segment.empty()) return "an empty path segment";
  if (segment == "." || segment == "..") return "a dot segment";
  for (char c : segment) {
    if (c == '\\') return "a backslash in the path";
    if (c == ':') return "a colon in the path";
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return "a control character in the path";
  }
  if (manifest::IsReservedDeviceName(segment)) return "a device name";
  return {};
}

}  // namespace

std::expected<ServedFile, Refusal> ResolveRequestPath(const std::filesystem::path& root,
                                                      std::string_view rawPath) {
  if (rawPath.find('#') != std::string_view::npos) {
    return std::unexpected(Refusal{400, "a fragment in the request path"});
  }
  auto decoded = PathUnescape(rawPath);
  if (!decoded) return std::unexpected(Refusal{400, decoded.error().Text()});
  std::string_view rest = *decoded;
  if (!rest.starts_with('/')) return std::unexpected(Refusal{400, "a relative request path"});
  rest.remove_prefix(1);

  std::filesystem::path at = root;
  std::string walked;  // the relative path so far, for the log
  while (true) {
    const auto slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    const bool lastSegment = slash == std::string_view::npos;
    if (auto fault = segmentFault(segment); !fault.empty()) {
      return std::unexpected(Refusal{404, std::string(fault)});
    }
    at /= PathFromText(segment);
    walked += walked.empty() ? "" : "/";
    walked += segment;
    auto info = platform::Lstat(at);
    if (!info) {
      if (platform::IsNotExist(info.error())) return std::unexpected(Refusal{404, "no such file"});
      return std::unexpected(Refusal{404, info.error().Text()});
    }
    if (info->isLink) {
      return std::unexpected(Refusal{404, fmt::format("{} is a link", Quote(walked))});
    }
    if (lastSegment) {
      if (info->isDir) return std::unexpected(Refusal{404, "a folder"});
      if (!info->isRegular) return std::unexpected(Refusal{404, "not a regular file"});
      return ServedFile{std::move(at), *info};
    }
    if (!info->isDir) return std::unexpected(Refusal{404, "no such file"});
    rest.remove_prefix(slash + 1);
  }
}

}  // namespace herald::publish
