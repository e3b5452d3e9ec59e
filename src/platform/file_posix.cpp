/*
 * Implements File and the file-system calls on POSIX. Each File wraps a file descriptor kept in
 * the intptr_t handle_; the descriptor is closed by Close or the destructor and handed over on a
 * move. Every failing system call becomes an error carrying errno and the path, through
 * LastSystemError or SystemError. Interrupted reads and writes are retried, and a write loops
 * until every byte is out. Stat, Lstat and File::Info share toInfo, while StatFile builds a
 * FileStamp from lstat alone.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <limits>

#include "platform/file.h"
#include "platform/syserror.h"

namespace herald::platform {
namespace {

int fd(std::intptr_t h) { return static_cast<int>(h); }

// Adds seconds and nanoseconds since the epoch to Time's zero; duration_cast truncates when Time's
// duration is coarser than a nanosecond.
Time toTime(const struct timespec& ts) {
  return Time{} + std::chrono::duration_cast<Time::duration>(std::chrono::seconds(ts.tv_sec) +
                                                             std::chrono::nanoseconds(ts.tv_nsec));
}

FileInfo toInfo(const struct stat& st) {
  FileInfo info;
  info.isDir = S_ISDIR(st.st_mode);
  info.isRegular = S_ISREG(st.st_mode);
  info.isLink = S_ISLNK(st.st_mode);
  info.size = static_cast<std::uint64_t>(st.st_size);
  info.modTime = toTime(st.st_mtim);
  // The mask 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type
  // bits.
  info.perm = static_cast<unsigned>(st.st_mode & 07777);
  info.links = static_cast<std::uint32_t>(st.st_nlink);
  return info;
}

}  // namespace

File::File(File&& other) noexcept : handle_(other.handle_), path_(std::move(other.path_)) {
  // Invalidating other's handle keeps the descriptor from being closed twice.
  other.handle_ = kInvalid;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    // The descriptor already held is closed first so it does not leak; its close error is ignored.
    if (IsOpen()) ::close(fd(handle_));
    handle_ = other.handle_;
    path_ = std::move(other.path_);
    other.handle_ = kInvalid;
  }
  return *this;
}

File::~File() {
  if (IsOpen()) ::close(fd(handle_));
}

Result<File> File::Create(const fs::path& path, OpenMode mode, unsigned perm) {
  // O_CLOEXEC keeps the descriptor from being inherited by child processes.
  int flags = O_WRONLY | O_CLOEXEC | O_NOFOLLOW;
  switch (mode) {
    case OpenMode::kCreateExclusive:
      flags |= O_CREAT | O_EXCL;
      break;
    case OpenMode::kAppend:
      flags |= O_CREAT | O_APPEND;
      break;
    case OpenMode::kAppendExisting:
      flags |= O_APPEND;
      break;
    case OpenMode::kTruncate:
      flags |= O_CREAT | O_TRUNC;
      break;
  }
  // perm applies only when O_CREAT creates the file, and the process umask still clears bits from
  // it.
  int h = ::open(path.c_str(), flags, static_cast<mode_t>(perm));
  if (h < 0) return LastSystemError("open", path);
  return File(h, path);
}

Result<File> File::OpenRead(const fs::path& path) {
  int h = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (h < 0) return LastSystemError("open", path);
  return File(h, path);
}

Status File::Write(std::string_view data) {
  // write may take fewer bytes than asked, so the loop continues from where it stopped and retries
  // after an interrupting signal.
  while (!data.empty()) {
    ssize_t n = ::write(fd(handle_), data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return LastSystemError("write", path_);
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return Ok();
}

Status File::SetMode(unsigned perm) {
  if (::fchmod(fd(handle_), static_cast<mode_t>(perm)) != 0) return LastSystemError("chmod", path_);
  return Ok();
}

Result<std::size_t> File::Read(char* buffer, std::size_t size) {
  while (true) {
    ssize_t n = ::read(fd(handle_), buffer, size);
    // A short count is returned as it is; only a read interrupted by a signal is retried.
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return LastSystemError("read", path_);
  }
}

Status File::Seek(std::uint64_t offset) {
  // An offset above off_t's maximum would turn negative in the cast, so it fails with EINVAL
  // before lseek is called.
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
    return SystemError("seek", path_, EINVAL);
  }
  if (::lseek(fd(handle_), static_cast<off_t>(offset), SEEK_SET) < 0) {
    return LastSystemError("seek", path_);
  }
  return Ok();
}

Result<FileInfo> File::Info() const {
  struct stat st {};
  if (::fstat(fd(handle_), &st) != 0) return LastSystemError("stat", path_);
  return toInfo(st);
}

Status File::Sync() {
  if (::fsync(fd(handle_)) != 0) return LastSystemError("fsync", path_);
  return Ok();
}

Status File::Close() {
  // Close on a closed File returns Ok. The handle is marked invalid before close, so even a failed
  // close is never repeated by the destructor.
  if (!IsOpen()) return Ok();
  int h = fd(handle_);
  handle_ = kInvalid;
  if (::close(h) != 0) return LastSystemError("close", path_);
  return Ok();
}

Result<FileInfo> Stat(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return LastSystemError("stat", path);
  return toInfo(st);
}

Result<FileInfo> Lstat(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return LastSystemError("lstat", path);
  return toInfo(st);
}

Result<FileStamp> StatFile(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return LastSystemError("lstat", path);
  auto ns = [](const struct timespec& ts) {
    // 2 s and 500 ns give 2000000500 ns.
    return std::int64_t{ts.tv_sec} * 1'000'000'000 + std::int64_t{ts.tv_nsec};
  };
  FileStamp stamp;
  stamp.size = static_cast<std::int64_t>(st.st_size);
  stamp.mtimeNs = ns(st.st_mtim);
  stamp.ctimeNs = ns(st.st_ctim);
  stamp.device = static_cast<std::uint64_t>(st.st_dev);
  stamp.fileId = static_cast<std::uint64_t>(st.st_ino);
  stamp.regular = S_ISREG(st.st_mode);
  return stamp;
}

Status MakeDirs(const fs::path& path, unsigned perm) {
  if (path.empty()) return Ok();
  struct stat st {};
  // An existing path succeeds only when it is a folder; anything else there fails with ENOTDIR.
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Ok();
    return SystemError("mkdir", path, ENOTDIR);
  }
  // Parents are made first, and the recursion stops at the root, whose parent_path is itself, or
  // at a relative path with no parent.
  if (path.has_parent_path() && path.parent_path() != path) {
    HERALD_TRY(MakeDirs(path.parent_path(), perm));
  }
  // EEXIST is accepted so that a folder created by another process after the stat still counts.
  // mkdir's mode is also limited by the umask.
  if (::mkdir(path.c_str(), static_cast<mode_t>(perm)) != 0 && errno != EEXIST) {
    return LastSystemError("mkdir", path);
  }
  return Ok();
}

Status Rename(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return LastSystemError("rename", from);
  return Ok();
}

Status SyncDir(const fs::path& dir) {
  // An empty dir, which parent_path gives for a bare file name, means the current folder.
  const fs::path target = dir.empty() ? fs::path(".") : dir;
  const int h = ::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (h < 0) return LastSystemError("open", target);
  // Some file systems cannot sync a folder and say so with EINVAL; their
  // entries are as durable as they get.
  const bool failed = ::fsync(h) != 0 && errno != EINVAL;
  // errno is saved before close, which may change it.
  const int err = errno;
  ::close(h);
  if (failed) return SystemError("fsync", target, err);
  return Ok();
}

Status Remove(const fs::path& path) {
  // remove deletes a file or an empty folder.
  if (::remove(path.c_str()) != 0) return LastSystemError("remove", path);
  return Ok();
}

Status SetPermissions(const fs::path& path, unsigned perm) {
  if (::chmod(path.c_str(), static_cast<mode_t>(perm)) != 0) return LastSystemError("chmod", path);
  return Ok();
}

Status SetModTime(const fs::path& path, Time t) {
  auto since = t.time_since_epoch();
  // floor rather than truncation keeps nanos in 0..999999999 for times before 1970: -1.5 s gives
  // -2 s and 500000000 ns.
  auto secs = std::chrono::floor<std::chrono::seconds>(since);
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs);
  struct timespec times[2];
  times[0].tv_sec = static_cast<time_t>(secs.count());
  times[0].tv_nsec = static_cast<long>(nanos.count());
  // The access time and the modification time both get t.
  times[1] = times[0];
  // Flags 0 make utimensat follow a link at path and change the file it names.
  if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) return LastSystemError("chtimes", path);
  return Ok();
}

Result<fs::path> Canonical(const fs::path& path) {
  // realpath with a null buffer allocates the result with malloc, so it is copied into a path and
  // then freed.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return LastSystemError("realpath", path);
  fs::path out(resolved);
  std::free(resolved);
  return out;
}

}  // namespace herald::platform
