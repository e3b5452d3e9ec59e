// A folder held open, and the entries below it opened through it one name at
// a time without following a link. A path walked this way cannot be turned
// aside while it is walked: a folder on the way or the file at its end that
// is swapped for a link makes the step fail instead of leading elsewhere.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "base/result.h"
#include "platform/file.h"

namespace herald::platform {

// A step that names a symbolic link, junction or other reparse point.
inline const Sentinel ErrIsLink{"a link"};

// Move-only; the destructor closes a folder that is still open. Safe to use
// from several threads at once.
class Folder {
 public:
  Folder() = default;

  // Opens the folder `path` names; links in `path` itself are followed (the
  // caller chose it). On Windows the folder cannot be renamed or removed
  // while it is held, so its path keeps naming it; on POSIX it may be moved,
  // and what is opened through it stays inside what was opened.
  static Result<Folder> Open(const fs::path& path);

  // `name` is one path component: not empty, "." or "..", and without "/" or
  // "\". Neither follows a link: a link at `name` fails wrapping ErrIsLink.
  //
  // The folder `name`. Anything else fails as not found (IsNotExist).
  Result<Folder> Subfolder(std::string_view name) const;
  // `name` opened for reading, whatever it is: a pipe opens without waiting
  // for a writer, and a folder opens too. The caller checks File::Info.
  Result<File> OpenRead(std::string_view name) const;

  bool IsOpen() const { return held_.IsOpen(); }
  const fs::path& Path() const { return held_.Path(); }

 private:
  explicit Folder(File held) : held_(std::move(held)) {}
  std::intptr_t handle() const { return held_.handle_; }
  // Subfolder (asFolder) and OpenRead: the entry opened, of the system's kind.
  Result<File> openEntry(std::string_view name, bool asFolder) const;
  // The path of entry `name`, or the error for a name that is not one component.
  Result<fs::path> entryPath(std::string_view name) const;
  static Error linkRefused(const fs::path& path);

  File held_;  // the folder itself, held through the handle type of files
};

}  // namespace herald::platform
