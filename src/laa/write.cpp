#include "laa/write.h"

#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include "base/strings.h"
#include "laa/laa.h"
#include "platform/atomic_file.h"
#include "platform/file.h"
#include "platform/syserror.h"

namespace herald::laa {
namespace {

namespace fs = std::filesystem;

// What a failed write step says; the system's cause follows it.
constexpr const char* kBackupFailed = "The 4GB LAA backup could not be written";
constexpr const char* kReplaceFailed = "eqgame.exe could not be replaced";

// Held while the backup is made (always inside the edit lock).
std::mutex backupLock;

// The permission bits of `path`, or 0644 when they cannot be read (a missing
// executable being recreated).
unsigned modeOf(const fs::path& path) {
  std::error_code ec;
  const auto status = fs::status(path, ec);
  if (ec || !fs::exists(status)) return 0644;
  return static_cast<unsigned>(status.permissions() & fs::perms::all);
}

}  // namespace

herald::Status refuseLinks(const fs::path& exe) {
  for (const fs::path& path : {exe, platform::OneTimeBackupPath(exe)}) {
    auto info = platform::Lstat(path);
    if (!info || !info->isLink) continue;
    return Error::Wrapping(
        fmt::format("{} is a link to another file. The launcher changes only the file itself.",
                    PathText(path.filename())),
        {Error(ErrPathIsLink)});
  }
  return Ok();
}

herald::Status makeBackup(const fs::path& backup, std::string_view bytes) {
  std::lock_guard lock(backupLock);
  auto info = platform::Lstat(backup);
  if (info) return Ok();
  if (!platform::IsNotExist(info.error()))
    return Error::Wrap("The 4GB LAA backup could not be checked", info.error());
  // Appearing meanwhile counts as made: the first backup is never replaced.
  auto made =
      platform::WriteNewFile(backup, bytes, {kBackupFailed, kBackupFailed, kBackupFailed}, 0600);
  if (!made) return made.error();
  return Ok();
}

herald::Status replaceExecutable(const fs::path& exe, std::string_view bytes) {
  return platform::WriteFileAtomic(exe, bytes,
                                   {.create = kReplaceFailed,
                                    .write = kReplaceFailed,
                                    .chmod = kReplaceFailed,
                                    .close = kReplaceFailed,
                                    .rename = kReplaceFailed},
                                   modeOf(exe));
}

}  // namespace herald::laa
