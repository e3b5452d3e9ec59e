// Where the path of a request to the release server leads: a regular file
// below the served folder, reached without following any link, or a refusal
// with the status to answer and the reason to log.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/file.h"

namespace herald::publish {

struct Refusal {
  int status = 404;
  std::string reason;  // for the operator's log, never for the client
};

struct ServedFile {
  std::filesystem::path path;
  platform::FileInfo info;  // of the file itself (lstat)
};

// The regular file below `root` (a canonical folder) that `rawPath` names:
// the request path as sent, percent-escaped and starting with "/". Refuses
// with 400 a broken escape, and with 404 a segment that is empty, "." or
// "..", holds "\", ":" or a control character, or is a device name of
// Windows ("nul", "com1.txt"); a symbolic link or reparse point anywhere
// below `root`; and anything at the end but a regular file (a folder gets
// no listing). Each component is looked at with Lstat, from `root` down.
std::expected<ServedFile, Refusal> ResolveRequestPath(const std::filesystem::path& root,
                                                      std::string_view rawPath);

}  // namespace herald::publish
