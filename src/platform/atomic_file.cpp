/*
 * Creates, fills and commits temporary files for atomic replacement, and writes one-time files
 * that must never overwrite an earlier one. TempFile::createNamed opens a freshly named file
 * exclusively and retries on a name clash. Write and Finish fill the file, flush it, set its mode
 * and close it, then CommitTo renames it over the target and syncs the folder. Until CommitTo's
 * rename succeeds, the destructor closes and removes the temporary file, so an early return at any
 * step leaves the target untouched. WriteFileAtomic chains these steps; WriteNewFile opens the
 * path itself exclusively and returns false when it already exists.
 */
#include "platform/atomic_file.h"

#include <random>

#include <fmt/format.h>

#include "base/strings.h"
#include "platform/syserror.h"

namespace herald::platform {

namespace {

// Prints one random unsigned long long as exactly 16 zero-padded lowercase hex digits, the width
// IsTempNameOf expects; a draw of 0x1f gives "000000000000001f".
std::string randomHex() {
  static thread_local std::random_device device;
  std::uniform_int_distribution<unsigned long long> dist;
  return fmt::format("{:016x}", dist(device));
}

}  // namespace

fs::path TempNameFor(const fs::path& target) {
  auto name = PathText(target.filename()) + "." + randomHex() + ".tmp";
  return target.parent_path() / PathFromText(name);
}

// Checks the exact shape TempNameFor produces. For target "a.cfg" (5 chars), the name must be
// 5+1+16+4 = 26 chars long, start with "a.cfg", have '.' at index 5, end in ".tmp", and hold only
// lowercase hex in the 16 characters after that dot.
bool IsTempNameOf(std::string_view name, std::string_view target) {
  constexpr std::size_t kRandom = 16;
  if (name.size() != target.size() + 1 + kRandom + 4 || !name.starts_with(target) ||
      name[target.size()] != '.' || !name.ends_with(".tmp")) {
    return false;
  }
  return name.substr(target.size() + 1, kRandom).find_first_not_of("0123456789abcdef") ==
         std::string_view::npos;
}

template <class NameFn>
Result<TempFile> TempFile::createNamed(NameFn name, const AtomicWriteLabels& labels) {
  // A clash with an existing name is astronomically unlikely; retry a few
  // times rather than ever opening a file that is already there.
  for (int attempt = 0;; ++attempt) {
    // A fresh random name is drawn on each attempt, so a clash is never retried with the same
    // name.
    fs::path path = name();
    auto file = File::Create(path, OpenMode::kCreateExclusive, 0600);
    if (file) return TempFile(std::move(*file), std::move(path), labels);
    const bool clash = IsExist(file.error());
    // Only an existing name is retried, for four attempts in all (0 through 3); any other open
    // error fails at once, wrapped with the create label.
    if (!clash || attempt == 3) return Error::Wrap(labels.create, file.error());
  }
}

Result<TempFile> TempFile::CreateBeside(const fs::path& target, const AtomicWriteLabels& labels) {
  return createNamed([&] { return TempNameFor(target); }, labels);
}

Result<TempFile> TempFile::CreateWithPrefix(const fs::path& dir, std::string_view prefix,
                                            const AtomicWriteLabels& labels) {
  return createNamed([&] { return dir / PathFromText(std::string(prefix) + randomHex()); }, labels);
}

// labels_ holds string_views, so copying it copies only the views: the label texts must outlive
// both objects.
TempFile::TempFile(TempFile&& other) noexcept
    : file_(std::move(other.file_)),
      path_(std::move(other.path_)),
      labels_(other.labels_),
      committed_(other.committed_) {
  other.committed_ = true;  // the moved-from object no longer owns the file
}

TempFile::~TempFile() {
  // An empty path_ marks an object that never owned a file. Close and Remove errors are dropped
  // because a destructor cannot report them.
  if (committed_ || path_.empty()) return;
  (void)file_.Close();
  (void)Remove(path_);
}

Status TempFile::Write(std::string_view data) {
  if (auto st = file_.Write(data); !st) return Error::Wrap(labels_.write, st.error());
  return Ok();
}

Status TempFile::Finish(unsigned perm) {
  // Sync runs before Close so the data is on the disk before CommitTo's rename publishes it; a
  // sync failure is reported under the close label.
  if (auto st = file_.Sync(); !st) return Error::Wrap(labels_.close, st.error());
  if (auto st = file_.SetMode(perm); !st) return Error::Wrap(labels_.chmod, st.error());
  if (auto st = file_.Close(); !st) return Error::Wrap(labels_.close, st.error());
  return Ok();
}

Status TempFile::WriteAndClose(std::string_view data, unsigned perm) {
  HERALD_TRY(Write(data));
  return Finish(perm);
}

Status TempFile::CommitTo(const fs::path& target) {
  // On a failed rename committed_ stays false, so the destructor still removes the temporary file.
  if (auto st = Rename(path_, target); !st) return Error::Wrap(labels_.rename, st.error());
  committed_ = true;
  if (auto st = SyncDir(target.parent_path()); !st) return Error::Wrap(labels_.rename, st.error());
  return Ok();
}

Status WriteFileAtomic(const fs::path& target, std::string_view data,
                       const AtomicWriteLabels& labels, unsigned perm) {
  // If WriteAndClose or CommitTo fails, temp's destructor removes the temporary file and the
  // target keeps its old content.
  HERALD_ASSIGN_OR_RETURN(TempFile temp, TempFile::CreateBeside(target, labels));
  HERALD_TRY(temp.WriteAndClose(data, perm));
  return temp.CommitTo(target);
}

Result<bool> WriteNewFile(const fs::path& path, std::string_view data, const NewFileLabels& labels,
                          unsigned perm) {
  auto file = File::Create(path, OpenMode::kCreateExclusive, perm);
  if (!file) {
    // An existing path is not an error here: the result is false, with nothing written or removed.
    if (IsExist(file.error())) return false;
    return Error::Wrap(labels.create, file.error());
  }
  if (auto st = file->Write(data); !st) {
    (void)file->Close();
    (void)Remove(path);
    return Error::Wrap(labels.write, st.error());
  }
  // Close runs even when Sync failed, so the handle is always released. When both fail, the sync
  // error is the one reported.
  auto synced = file->Sync();
  auto closed = file->Close();
  if (!synced || !closed) {
    (void)Remove(path);
    return Error::Wrap(labels.close, synced ? closed.error() : synced.error());
  }
  return true;
}

// Appends to the whole path rather than replacing the extension, so "game.cfg" gives
// "game.cfg.herald-backup".
fs::path OneTimeBackupPath(const fs::path& file) {
  fs::path backup = file;
  backup += ".herald-backup";
  return backup;
}

}  // namespace herald::platform
