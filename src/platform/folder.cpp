// The portable half of platform/folder.h: which names are one step, and the
// two kinds of step over the system's openEntry.
#include "platform/folder.h"

#include <fmt/format.h>

#include "base/strings.h"

namespace herald::platform {

Result<Folder> Folder::Subfolder(std::string_view name) const {
  HERALD_ASSIGN_OR_RETURN(File held, openEntry(name, /*asFolder=*/true));
  return Folder(std::move(held));
}

Result<File> Folder::OpenRead(std::string_view name) const {
  return openEntry(name, /*asFolder=*/false);
}

Result<fs::path> Folder::entryPath(std::string_view name) const {
  if (name.empty() || name == "." || name == ".." ||
      name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) {
    return Error(fmt::format("open {} in {}: not a single name", Quote(name), PathText(Path())));
  }
  return Path() / PathFromText(name);
}

Error Folder::linkRefused(const fs::path& path) {
  return Error::Wrapping(fmt::format("open {}: a link, not followed", PathText(path)), {ErrIsLink});
}

}  // namespace herald::platform
