// Win32 has no open relative to a folder handle, so each step opens the
// full path with FILE_FLAG_OPEN_REPARSE_POINT (a link is opened itself, then
// refused). Held folders deny delete sharing: no folder on the way can be
// renamed, removed or replaced by a junction while it is held. Each handle
// opened is owned by a File at once, which closes it on a refusal.
#include <windows.h>

#include "platform/folder.h"
#include "platform/syserror.h"

namespace herald::platform {
namespace {

// Held folders share all but deletion; opened files share everything, as
// File::OpenRead does.
constexpr DWORD kShareHeld = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr DWORD kShareFile = kShareHeld | FILE_SHARE_DELETE;

// Opens `path` (FILE_FLAG_BACKUP_SEMANTICS lets a folder open too).
HANDLE openStep(const fs::path& path, DWORD access, DWORD share, DWORD flags) {
  return ::CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING,
                       flags | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

}  // namespace

Result<Folder> Folder::Open(const fs::path& path) {
  HANDLE handle = openStep(path, FILE_READ_ATTRIBUTES, kShareHeld, 0);
  if (handle == INVALID_HANDLE_VALUE) return LastSystemError("open", path);
  File held(reinterpret_cast<std::intptr_t>(handle), path);
  HERALD_ASSIGN_OR_RETURN(const FileInfo info, held.Info());
  if (!info.isDir) return SystemError("open", path, ERROR_DIRECTORY);
  return Folder(std::move(held));
}

Result<File> Folder::openEntry(std::string_view name, bool asFolder) const {
  HERALD_ASSIGN_OR_RETURN(const fs::path path, entryPath(name));
  HANDLE handle = openStep(path, asFolder ? FILE_READ_ATTRIBUTES : GENERIC_READ,
                           asFolder ? kShareHeld : kShareFile, FILE_FLAG_OPEN_REPARSE_POINT);
  if (handle == INVALID_HANDLE_VALUE) return LastSystemError("open", path);
  File entry(reinterpret_cast<std::intptr_t>(handle), path);
  HERALD_ASSIGN_OR_RETURN(const FileInfo info, entry.Info());
  if (info.isLink) return linkRefused(path);
  if (asFolder && !info.isDir) {
    return SystemError("open", path, ERROR_PATH_NOT_FOUND);  // as ENOTDIR reads on POSIX
  }
  return entry;
}

}  // namespace herald::platform
