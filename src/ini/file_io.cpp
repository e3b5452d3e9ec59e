// Loading an INI file from disk and saving it back.
#include <string>

#include "ini/ini.h"
#include "platform/atomic_file.h"
#include "platform/file.h"

namespace herald::ini {
namespace {

namespace fs = std::filesystem;

// The file must not be reached through a link: neither it nor its folder may
// be a symbolic link or carry the reparse-point attribute. A failure to look
// counts as no link.
Status rejectReparsePoint(const fs::path& path) {
  for (const fs::path& p : {path, path.parent_path()}) {
    if (auto info = platform::Lstat(p); info && info->isLink) return ErrReparsePoint;
  }
  return Ok();
}

}  // namespace

Result<File> Load(const fs::path& path) {
  HERALD_TRY(rejectReparsePoint(path));
  HERALD_ASSIGN_OR_RETURN(const platform::FileStamp stamp, platform::StatFile(path));
  HERALD_ASSIGN_OR_RETURN(const std::string bytes, platform::ReadFile(path));
  HERALD_ASSIGN_OR_RETURN(File file, Parse(bytes));
  file.path_ = path;
  file.size_ = stamp.size;
  file.mtimeNs_ = stamp.mtimeNs;
  return file;
}

Status File::Save() {
  if (!dirty_) return Ok();
  HERALD_TRY(rejectReparsePoint(path_));
  auto unchanged = [this]() -> Status {
    HERALD_ASSIGN_OR_RETURN(const platform::FileStamp now, platform::StatFile(path_));
    if (now.size != size_ || now.mtimeNs != mtimeNs_) return ErrChangedSinceLoad;
    return Ok();
  };
  HERALD_TRY(unchanged());
  HERALD_TRY(makeBackup());

  HERALD_ASSIGN_OR_RETURN(platform::TempFile temp,
                          platform::TempFile::CreateWithPrefix(path_.parent_path(), ".herald-ini-",
                                                               platform::AtomicWriteLabels{}));
  // The new file keeps who may read the old one.
  HERALD_ASSIGN_OR_RETURN(const platform::FileInfo info, platform::Lstat(path_));
  HERALD_TRY(temp.WriteAndClose(Bytes(), info.perm & 0777));
  // The last look before the rename: another writer since the load wins.
  HERALD_TRY(unchanged());
  HERALD_TRY(temp.CommitTo(path_));

  dirty_ = false;
  HERALD_ASSIGN_OR_RETURN(const platform::FileStamp written, platform::StatFile(path_));
  size_ = written.size;
  mtimeNs_ = written.mtimeNs;
  return Ok();
}

// The file's current bytes, copied once to the backup; an existing backup is
// never replaced.
Status File::makeBackup() const {
  HERALD_ASSIGN_OR_RETURN(const std::string current, platform::ReadFile(path_));
  const std::string_view label = "create INI backup";
  auto made = platform::WriteNewFile(platform::OneTimeBackupPath(path_), current,
                                     {label, label, label}, 0600);
  if (!made) return made.error();
  return Ok();
}

}  // namespace herald::ini
