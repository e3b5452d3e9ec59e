// Where the path of a request to the release server leads: a regular file
// below the served folder, opened without following any link, or a refusal
// with the status to answer and the reason to log.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/file.h"
#include "platform/folder.h"

namespace herald::publish {

struct Refusal {
  int status = 404;
  std::string reason;  // for the operator's log, never for the client
};

struct ServedFile {
  platform::File file;      // open, at its start
  platform::FileInfo info;  // of the open file itself
  std::string name;         // its last path segment
};

// Opens the regular file below `root` that `rawPath` names: the request path
// as sent, percent-escaped and starting with "/". Refuses with 400 a broken
// escape, and with 404 a segment that is empty, starts with "." ("..", and
// dot files such as ".git"), holds "\", ":" or a control character, or is a
// device name of Windows ("nul", "com1.txt"); a symbolic link or reparse
// point at any step; anything at the end but a regular file (a folder gets
// no listing); and a file with more than one name, as a hard link can make a
// file from outside the folder reachable inside it.
//
// Each step is opened through the folder opened by the step before
// (platform::Folder), and the checks look at the open file: no name is
// looked up twice, so nothing swapped in while a request is answered leads
// outside `root`.
std::expected<ServedFile, Refusal> OpenRequestPath(const platform::Folder& root,
                                                   std::string_view rawPath);

}  // namespace herald::publish
