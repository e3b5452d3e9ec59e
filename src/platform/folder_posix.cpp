// Each step is an openat(2) relative to the folder descriptor with
// O_NOFOLLOW, so no name is looked up twice and no link is ever followed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/folder.h"
#include "platform/syserror.h"

namespace herald::platform {
namespace {

constexpr int kStep = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;

}  // namespace

Result<Folder> Folder::Open(const fs::path& path) {
  const int h = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (h < 0) return LastSystemError("open", path);
  return Folder(File(h, path));
}

Result<File> Folder::openEntry(std::string_view name, bool asFolder) const {
  HERALD_ASSIGN_OR_RETURN(fs::path path, entryPath(name));
  const std::string step(name);
  const int dir = static_cast<int>(handle());
  // O_NONBLOCK keeps a pipe from waiting for a writer; reads of regular
  // files never block on it.
  const int h = ::openat(dir, step.c_str(), kStep | (asFolder ? O_DIRECTORY : O_NONBLOCK));
  if (h >= 0) return File(h, std::move(path));
  const int err = errno;
  // O_NOFOLLOW fails a link with ELOOP, but with O_DIRECTORY as "not a
  // folder"; a second look, which decides nothing but the error, tells
  // that from a file.
  struct stat st {};
  if (err == ELOOP ||
      (err == ENOTDIR && ::fstatat(dir, step.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
       S_ISLNK(st.st_mode))) {
    return linkRefused(path);
  }
  return SystemError("open", path, err);
}

}  // namespace herald::platform
