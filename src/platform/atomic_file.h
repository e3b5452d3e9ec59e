// Atomic file replacement: every file the launcher writes goes through here.
//
// A new temporary file named "<target name>.<random>.tmp" is created beside the
// target (exclusively, 0600), written, flushed to the disk, closed and renamed
// over the target, and the folder is synced after the rename, so a power cut
// leaves either the old or the new file, never a torn one. On any failure the
// temporary file is removed and the target is left as it was.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/result.h"
#include "platform/file.h"

namespace herald::platform {

// The context each step's error is wrapped with ("<label>: <cause>"), so each
// caller keeps its own message texts.
struct AtomicWriteLabels {
  std::string_view create = "create temp";
  std::string_view write = "write temp";
  std::string_view chmod = "chmod temp";
  std::string_view close = "close temp";
  std::string_view rename = "rename";
};

// A temporary file beside a target, removed on destruction unless committed.
class TempFile {
 public:
  static Result<TempFile> CreateBeside(const fs::path& target, const AtomicWriteLabels& labels);
  // A temporary file in folder `dir` named `prefix` followed by 16 random hex
  // digits, for callers whose temporary names are fixed by a convention.
  static Result<TempFile> CreateWithPrefix(const fs::path& dir, std::string_view prefix,
                                           const AtomicWriteLabels& labels);

  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&&) = delete;
  ~TempFile();

  // Appends bytes; call as often as needed, then Finish.
  Status Write(std::string_view data);
  // Flushes the file to the disk, sets `perm` and closes it. A failed flush
  // reads as a failed close.
  Status Finish(unsigned perm = 0600);
  // Write, then Finish.
  Status WriteAndClose(std::string_view data, unsigned perm = 0600);
  // Renames the finished temporary file over `target` and syncs the folder.
  // Once the rename succeeded the destructor leaves the file alone, even
  // when the folder sync fails.
  Status CommitTo(const fs::path& target);
  const fs::path& Path() const { return path_; }

 private:
  TempFile(File file, fs::path path, const AtomicWriteLabels& labels)
      : file_(std::move(file)), path_(std::move(path)), labels_(labels) {}
  template <class NameFn>
  static Result<TempFile> createNamed(NameFn name, const AtomicWriteLabels& labels);
  File file_;
  fs::path path_;
  AtomicWriteLabels labels_;
  bool committed_ = false;
};

// The name of a new temporary file for `target`: "<name>.<16 hex>.tmp".
fs::path TempNameFor(const fs::path& target);

// Whether the file name `name` is one TempNameFor gives a file named `target`.
bool IsTempNameOf(std::string_view name, std::string_view target);

// Writes `data` to `target` atomically with mode `perm`.
Status WriteFileAtomic(const fs::path& target, std::string_view data,
                       const AtomicWriteLabels& labels = {}, unsigned perm = 0600);

// The context each step of WriteNewFile wraps its error with.
struct NewFileLabels {
  std::string_view create = "create";
  std::string_view write = "write";
  std::string_view close = "close";
};

// Creates `path` exclusively with mode `perm`, writes `data` and flushes it to
// the disk: the one-time copies that must never replace an earlier one. Returns
// false, touching nothing, when something (a link included) is already at
// `path`. On a failed write or close the partial file is removed.
Result<bool> WriteNewFile(const fs::path& path, std::string_view data,
                          const NewFileLabels& labels = {}, unsigned perm = 0600);
// Where the one-time backup of `file` lies: beside it, its path with
// ".herald-backup" appended.
fs::path OneTimeBackupPath(const fs::path& file);

}  // namespace herald::platform
