// Win32 files. Handles are opened with every sharing mode so that, as on
// POSIX, another process may read, rename or delete a file we hold open.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "platform/file.h"
#include "platform/syserror.h"

namespace herald::platform {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Seconds from 1601-01-01 (the FILETIME epoch) to 1970-01-01.
constexpr std::int64_t kEpochDelta = 11644473600LL;

HANDLE h(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

Time toTime(const FILETIME& ft) {
  const std::uint64_t ticks = (std::uint64_t{ft.dwHighDateTime} << 32) | ft.dwLowDateTime;
  const auto since1601 = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>(
      static_cast<std::int64_t>(ticks));
  return Time{} +
         std::chrono::duration_cast<Time::duration>(since1601 - std::chrono::seconds(kEpochDelta));
}

FILETIME toFileTime(Time t) {
  using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
  const auto ticks = std::chrono::floor<Ticks>(t.time_since_epoch()) +
                     std::chrono::duration_cast<Ticks>(std::chrono::seconds(kEpochDelta));
  const auto value = static_cast<std::uint64_t>(std::max<std::int64_t>(ticks.count(), 0));
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(value & 0xFFFFFFFFu);
  ft.dwHighDateTime = static_cast<DWORD>(value >> 32);
  return ft;
}

// Whether another handle to `path` denies delete sharing, so that the file
// cannot be replaced while that handle is open.
bool heldWithoutDeleteSharing(const fs::path& path) {
  HANDLE file = ::CreateFileW(path.c_str(), DELETE, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return ::GetLastError() == ERROR_SHARING_VIOLATION;
  ::CloseHandle(file);
  return false;
}

// Whether the file at `path` exists and may be replaced once whoever holds it
// lets go (not marked read-only, not a folder).
bool replaceableFile(const fs::path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) == 0;
}

// FileInfo from attributes; a reparse point reads as a link only, as lstat
// reports a symbolic link as neither a folder nor a regular file.
FileInfo toInfo(DWORD attributes, DWORD sizeHigh, DWORD sizeLow, const FILETIME& modified) {
  FileInfo info;
  info.isLink = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  info.isDir = !info.isLink && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  info.isRegular = !info.isLink && !info.isDir && (attributes & FILE_ATTRIBUTE_DEVICE) == 0;
  info.size = info.isDir ? 0 : (std::uint64_t{sizeHigh} << 32) | sizeLow;
  info.modTime = toTime(modified);
  return info;
}

// Opens an existing file or folder for its metadata only, following links
// unless `noFollow`.
HANDLE openMeta(const fs::path& path, DWORD access, bool noFollow = false) {
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;  // needed to open folders
  if (noFollow) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
  return ::CreateFileW(path.c_str(), access, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
}

}  // namespace

File::File(File&& other) noexcept : handle_(other.handle_), path_(std::move(other.path_)) {
  other.handle_ = kInvalid;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (IsOpen()) ::CloseHandle(h(handle_));
    handle_ = other.handle_;
    path_ = std::move(other.path_);
    other.handle_ = kInvalid;
  }
  return *this;
}

File::~File() {
  if (IsOpen()) ::CloseHandle(h(handle_));
}

Result<File> File::Create(const fs::path& path, OpenMode mode, unsigned perm) {
  DWORD access = GENERIC_WRITE;
  DWORD disposition = CREATE_NEW;
  switch (mode) {
    case OpenMode::kCreateExclusive:
      disposition = CREATE_NEW;
      break;
    case OpenMode::kAppend:
      // Append-only access: every write lands at the end of the file.
      access = FILE_APPEND_DATA | SYNCHRONIZE;
      disposition = OPEN_ALWAYS;
      break;
    case OpenMode::kAppendExisting:
      access = FILE_APPEND_DATA | SYNCHRONIZE;
      disposition = OPEN_EXISTING;
      break;
    case OpenMode::kTruncate:
      disposition = CREATE_ALWAYS;
      break;
  }
  // Windows has no mode bits; a new file without owner write permission is
  // made read-only, as the system's own C runtime does.
  const DWORD attributes = (perm & 0200) == 0 ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL;
  // The link itself is opened, never its target, and then refused.
  HANDLE handle = ::CreateFileW(path.c_str(), access, kShareAll, nullptr, disposition,
                                attributes | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastSystemError("open", path);
  BY_HANDLE_FILE_INFORMATION opened{};
  if (!::GetFileInformationByHandle(handle, &opened)) {
    Error err = LastSystemError("open", path);
    ::CloseHandle(handle);
    return err;
  }
  if ((opened.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    ::CloseHandle(handle);
    return SystemError("open", path, ERROR_CANT_RESOLVE_FILENAME);
  }
  return File(reinterpret_cast<std::intptr_t>(handle), path);
}

Result<File> File::OpenRead(const fs::path& path) {
  HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastSystemError("open", path);
  return File(reinterpret_cast<std::intptr_t>(handle), path);
}

Status File::Write(std::string_view data) {
  while (!data.empty()) {
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(h(handle_), data.data(), want, &written, nullptr)) {
      return LastSystemError("write", path_);
    }
    data.remove_prefix(written);
  }
  return Ok();
}

Result<std::size_t> File::Read(char* buffer, std::size_t size) {
  const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
  DWORD got = 0;
  if (!::ReadFile(h(handle_), buffer, want, &got, nullptr)) {
    if (::GetLastError() == ERROR_BROKEN_PIPE) return std::size_t{0};  // the writer closed
    return LastSystemError("read", path_);
  }
  return static_cast<std::size_t>(got);
}

Status File::Seek(std::uint64_t offset) {
  if (offset > static_cast<std::uint64_t>(INT64_MAX)) {
    return SystemError("seek", path_, ERROR_NEGATIVE_SEEK);
  }
  LARGE_INTEGER to{};
  to.QuadPart = static_cast<LONGLONG>(offset);
  if (!::SetFilePointerEx(h(handle_), to, nullptr, FILE_BEGIN)) {
    return LastSystemError("seek", path_);
  }
  return Ok();
}

Result<FileInfo> File::Info() const {
  BY_HANDLE_FILE_INFORMATION opened{};
  if (!::GetFileInformationByHandle(h(handle_), &opened)) return LastSystemError("stat", path_);
  FileInfo info = toInfo(opened.dwFileAttributes, opened.nFileSizeHigh, opened.nFileSizeLow,
                         opened.ftLastWriteTime);
  info.links = static_cast<std::uint32_t>(opened.nNumberOfLinks);
  return info;
}

Status File::Sync() {
  if (!::FlushFileBuffers(h(handle_))) return LastSystemError("flush", path_);
  return Ok();
}

Status File::Close() {
  if (!IsOpen()) return Ok();
  HANDLE handle = h(handle_);
  handle_ = kInvalid;
  if (!::CloseHandle(handle)) return LastSystemError("close", path_);
  return Ok();
}

Result<FileInfo> Stat(const fs::path& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
    return LastSystemError("stat", path);
  }
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    return toInfo(data.dwFileAttributes, data.nFileSizeHigh, data.nFileSizeLow,
                  data.ftLastWriteTime);
  }
  // A link: describe what it points to.
  HANDLE handle = openMeta(path, FILE_READ_ATTRIBUTES);
  if (handle == INVALID_HANDLE_VALUE) return LastSystemError("stat", path);
  BY_HANDLE_FILE_INFORMATION info{};
  const bool ok = ::GetFileInformationByHandle(handle, &info);
  const DWORD err = ::GetLastError();
  ::CloseHandle(handle);
  if (!ok) return SystemError("stat", path, static_cast<int>(err));
  return toInfo(info.dwFileAttributes & ~DWORD{FILE_ATTRIBUTE_REPARSE_POINT}, info.nFileSizeHigh,
                info.nFileSizeLow, info.ftLastWriteTime);
}

Result<FileInfo> Lstat(const fs::path& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
    return LastSystemError("lstat", path);
  }
  return toInfo(data.dwFileAttributes, data.nFileSizeHigh, data.nFileSizeLow, data.ftLastWriteTime);
}

Result<FileStamp> StatFile(const fs::path& path) {
  HANDLE handle = openMeta(path, FILE_READ_ATTRIBUTES, /*noFollow=*/true);
  if (handle == INVALID_HANDLE_VALUE) return LastSystemError("lstat", path);
  BY_HANDLE_FILE_INFORMATION info{};
  FILE_BASIC_INFO basic{};
  const bool ok = ::GetFileInformationByHandle(handle, &info) &&
                  ::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic);
  const DWORD err = ::GetLastError();
  ::CloseHandle(handle);
  if (!ok) return SystemError("lstat", path, static_cast<int>(err));
  // FILETIME values count 100 ns ticks from 1601-01-01.
  auto ns = [](std::int64_t ticks) { return (ticks - kEpochDelta * 10'000'000) * 100; };
  FileStamp stamp;
  stamp.size =
      static_cast<std::int64_t>((std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow);
  stamp.mtimeNs = ns(basic.LastWriteTime.QuadPart);
  stamp.ctimeNs = ns(basic.ChangeTime.QuadPart);
  stamp.device = info.dwVolumeSerialNumber;
  stamp.fileId = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  stamp.regular = (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT |
                                            FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
  return stamp;
}

Status MakeDirs(const fs::path& path, unsigned perm) {
  if (path.empty()) return Ok();
  if (auto info = Stat(path)) {
    if (info->isDir) return Ok();
    return SystemError("mkdir", path, ERROR_DIRECTORY);
  }
  if (path.has_relative_path() && path.parent_path() != path) {
    HERALD_TRY(MakeDirs(path.parent_path(), perm));
  }
  // Folders inherit the access rules of their parent (the user's profile is
  // private to the user); `perm` has no Windows counterpart.
  if (!::CreateDirectoryW(path.c_str(), nullptr)) {
    const DWORD err = ::GetLastError();
    if (err == ERROR_ALREADY_EXISTS) {
      if (auto info = Stat(path); info && info->isDir) return Ok();
    }
    return SystemError("mkdir", path, static_cast<int>(err));
  }
  return Ok();
}

Status Rename(const fs::path& from, const fs::path& to) {
  // Windows refuses to replace a file while a handle is open on it (wine
  // even when the reader shares deletion, as the launcher's own reads do).
  // Readers of the small files the launcher replaces are quick, so the
  // replacement is tried again for a moment before it fails.
  constexpr int kAttempts = 20;
  constexpr DWORD kPauseMs = 25;
  for (int attempt = 1;; ++attempt) {
    // Write-through: the call returns once the move is on the disk.
    if (::MoveFileExW(from.c_str(), to.c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return Ok();
    }
    DWORD err = ::GetLastError();
    const bool held =
        (err == ERROR_ACCESS_DENIED || err == ERROR_SHARING_VIOLATION) && replaceableFile(to);
    if (!held || attempt == kAttempts) {
      // Windows says "access denied" for a target another program holds.
      // When the target cannot even be opened for deletion because of
      // another program's handle, the sharing violation is the real cause.
      if (err == ERROR_ACCESS_DENIED && heldWithoutDeleteSharing(to)) {
        err = ERROR_SHARING_VIOLATION;
      }
      return SystemError("rename", from, static_cast<int>(err));
    }
    ::Sleep(kPauseMs);
  }
}

Status SyncDir(const fs::path&) { return Ok(); }

Status Remove(const fs::path& path) {
  // Like POSIX remove(): a file, a link or an empty folder.
  if (::DeleteFileW(path.c_str())) return Ok();
  const DWORD fileErr = ::GetLastError();
  if (fileErr == ERROR_FILE_NOT_FOUND || fileErr == ERROR_PATH_NOT_FOUND) {
    return SystemError("remove", path, static_cast<int>(fileErr));
  }
  if (::RemoveDirectoryW(path.c_str())) return Ok();
  const DWORD dirErr = ::GetLastError();
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return SystemError("remove", path, static_cast<int>(dirErr));
  }
  // A read-only file: clear the flag and try once more (POSIX needs only
  // write permission on the folder).
  if (fileErr == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    if (::SetFileAttributesW(path.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY})) {
      if (::DeleteFileW(path.c_str())) return Ok();
      const DWORD retryErr = ::GetLastError();
      ::SetFileAttributesW(path.c_str(), attributes);
      return SystemError("remove", path, static_cast<int>(retryErr));
    }
  }
  return SystemError("remove", path, static_cast<int>(fileErr));
}

// Only the owner's write bit has a Windows counterpart: the read-only flag,
// set here on the open handle.
Status File::SetMode(unsigned perm) {
  HANDLE h = reinterpret_cast<HANDLE>(handle_);
  FILE_BASIC_INFO info{};
  if (!::GetFileInformationByHandleEx(h, FileBasicInfo, &info, sizeof info)) {
    return LastSystemError("chmod", path_);
  }
  DWORD wanted = info.FileAttributes & ~DWORD{FILE_ATTRIBUTE_READONLY};
  if ((perm & 0200) == 0) wanted |= FILE_ATTRIBUTE_READONLY;
  if (wanted == info.FileAttributes) return Ok();
  info.FileAttributes = wanted == 0 ? FILE_ATTRIBUTE_NORMAL : wanted;
  if (!::SetFileInformationByHandle(h, FileBasicInfo, &info, sizeof info)) {
    return LastSystemError("chmod", path_);
  }
  return Ok();
}

Status SetPermissions(const fs::path& path, unsigned perm) {
  // Only the owner's write bit has a Windows counterpart: the read-only flag.
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return LastSystemError("chmod", path);
  DWORD wanted = attributes & ~DWORD{FILE_ATTRIBUTE_READONLY};
  if ((perm & 0200) == 0) wanted |= FILE_ATTRIBUTE_READONLY;
  if (wanted == attributes) return Ok();
  if (wanted == 0) wanted = FILE_ATTRIBUTE_NORMAL;
  if (!::SetFileAttributesW(path.c_str(), wanted)) return LastSystemError("chmod", path);
  return Ok();
}

Status SetModTime(const fs::path& path, Time t) {
  HANDLE handle = openMeta(path, FILE_WRITE_ATTRIBUTES);
  if (handle == INVALID_HANDLE_VALUE) return LastSystemError("chtimes", path);
  const FILETIME ft = toFileTime(t);
  const bool ok = ::SetFileTime(handle, nullptr, &ft, &ft);
  const DWORD err = ::GetLastError();
  ::CloseHandle(handle);
  if (!ok) return SystemError("chtimes", path, static_cast<int>(err));
  return Ok();
}

Result<fs::path> Canonical(const fs::path& path) {
  HANDLE handle = openMeta(path, FILE_READ_ATTRIBUTES);
  if (handle == INVALID_HANDLE_VALUE) return LastSystemError("realpath", path);
  std::wstring buffer(MAX_PATH, L'\0');
  DWORD n = 0;
  while (true) {
    n = ::GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()),
                                    FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0 || n < buffer.size()) break;
    buffer.resize(n);  // n is the size needed, terminator included
  }
  const DWORD err = ::GetLastError();
  ::CloseHandle(handle);
  if (n == 0) return SystemError("realpath", path, static_cast<int>(err));
  buffer.resize(n);
  // "\\?\C:\dir" -> "C:\dir"; "\\?\UNC\server\share" -> "\\server\share".
  std::wstring_view text = buffer;
  if (text.starts_with(L"\\\\?\\UNC\\")) return fs::path(L"\\\\" + std::wstring(text.substr(8)));
  if (text.starts_with(L"\\\\?\\")) text.remove_prefix(4);
  return fs::path(std::wstring(text));
}

}  // namespace herald::platform
