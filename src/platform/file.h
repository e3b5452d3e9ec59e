// File handles and file-system operations with system error codes.
//
// Every error carries the operating system's code (Error::SysCode) and reads
// "<op> <path>: <system text>", so callers can wrap it with their own context
// and recognise "not found", "access denied", "disk full" or "in use" with the
// predicates of platform/syserror.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/time.h"

namespace herald::platform {

namespace fs = std::filesystem;

enum class OpenMode {
  kCreateExclusive,  // create a new file, fail when it exists; write only
  kAppend,           // create when missing; every write appends
  kAppendExisting,   // like kAppend, but fail when the file does not exist
  kTruncate,         // create or truncate; write only
};

struct FileInfo;

// An open file. Move-only; the destructor closes a file that is still open.
class File {
 public:
  File() = default;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  // Opens for writing with the given mode; `perm` applies when the file is
  // created. A link at `path` itself is never written through: the open
  // fails (a planted link cannot turn a write into one outside its folder).
  static Result<File> Create(const fs::path& path, OpenMode mode, unsigned perm = 0600);
  static Result<File> OpenRead(const fs::path& path);

  Status Write(std::string_view data);
  // Sets the permission bits of the open file itself (never of whatever the
  // path names by now, which another user may have replaced with a link).
  Status SetMode(unsigned perm);
  // Flushes the file's data and size to the disk (fsync / FlushFileBuffers).
  Status Sync();
  // Reads up to `size` bytes; 0 at the end of the file.
  Result<std::size_t> Read(char* buffer, std::size_t size);
  // Moves the position of the next Read or Write to `offset` bytes from the
  // start. A position past the end is allowed: a Read there returns 0.
  Status Seek(std::uint64_t offset);
  Status Close();
  bool IsOpen() const { return handle_ != kInvalid; }
  const fs::path& Path() const { return path_; }
  // What the open file is (fstat): never what its path names by now.
  Result<FileInfo> Info() const;

 private:
  friend class Folder;  // opens files through a folder it holds
  static constexpr std::intptr_t kInvalid = -1;
  File(std::intptr_t handle, fs::path path) : handle_(handle), path_(std::move(path)) {}
  std::intptr_t handle_ = kInvalid;
  fs::path path_;
};

struct FileInfo {
  bool isDir = false;
  bool isRegular = false;
  bool isLink = false;  // a symbolic link, junction or other reparse point
  std::uint64_t size = 0;
  Time modTime{};
  // The permission bits (POSIX st_mode & 07777); 0644 on Windows, which has
  // none to keep.
  unsigned perm = 0644;
  // The names (hard links) the file has. File::Info reports it everywhere,
  // Stat and Lstat on POSIX only; 0 where it is not known.
  std::uint32_t links = 0;
};

// Information about `path`, following links (Stat) or not (Lstat).
Result<FileInfo> Stat(const fs::path& path);
Result<FileInfo> Lstat(const fs::path& path);

// What identifies one version of a file without reading it: two equal stamps
// of a path mean, short of deliberate forgery, the same content. Any write
// moves the modification or change time, a replacement moves the file id.
struct FileStamp {
  std::int64_t size = 0;
  std::int64_t mtimeNs = 0;  // modification time, ns since 1970-01-01 UTC
  std::int64_t ctimeNs = 0;  // status change time (POSIX st_ctim; Windows ChangeTime)
  std::uint64_t device = 0;  // st_dev / volume serial number
  std::uint64_t fileId = 0;  // st_ino / file index
  bool regular = false;      // a regular file: not a link or reparse point, not a folder
  auto operator<=>(const FileStamp&) const = default;
};

// The stamp of `path` itself, never of what a link names (lstat; Windows
// opens the reparse point itself, sharing everything, for its attributes).
Result<FileStamp> StatFile(const fs::path& path);

// Reads a whole file. With `limit`, reads at most limit + 1 bytes so a caller
// can tell "exactly the limit" from "too large" without reading more.
Result<std::string> ReadFile(const fs::path& path);
Result<std::string> ReadFileUpTo(const fs::path& path, std::size_t limit);
// Reads from the position of `file` until its end or `cap` bytes, whichever
// comes first.
Result<std::string> ReadAtMost(File& file, std::size_t cap);

// Creates `path` and its parents; new folders get `perm`.
Status MakeDirs(const fs::path& path, unsigned perm = 0700);
// Replaces `to` with `from` in one step.
Status Rename(const fs::path& from, const fs::path& to);
// Makes the entries of folder `dir` (a rename into it, a new file) durable.
// POSIX syncs the folder; Windows needs nothing, as Rename writes through.
Status SyncDir(const fs::path& dir);
Status Remove(const fs::path& path);
Status SetPermissions(const fs::path& path, unsigned perm);
Status SetModTime(const fs::path& path, Time t);
// Resolves symbolic links in `path`.
Result<fs::path> Canonical(const fs::path& path);

// A folder that `path` names: made absolute, its links resolved (the
// absolute path is kept when that fails) and cleaned. Errors: ErrNotAFolder
// when it names something else, or the system error (not found...).
inline const Sentinel ErrNotAFolder{"not a directory"};
Result<fs::path> CanonicalFolder(const fs::path& path);

// Bytes the calling user may still write on the volume that holds `path`.
Result<std::uint64_t> AvailableSpace(const fs::path& path);

}  // namespace herald::platform
