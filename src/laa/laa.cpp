/*
 * Reads, sets, clears and restores the large-address-aware bit of a 32-bit PE executable. Status
 * parses a fresh read of the file; SetLAA and Restore hold editLock, refuse links and write
 * through the helpers of write.h, and SetLAA checks its result by calling Status on the rewritten
 * file.
 */
#include "laa/laa.h"

#include <mutex>
#include <string>
#include <string_view>

#include "laa/write.h"
#include "pe/pe.h"
#include "platform/atomic_file.h"
#include "platform/file.h"
#include "platform/syserror.h"

namespace herald::laa {
namespace {

namespace fs = std::filesystem;

// Held by every change for its whole duration.
std::mutex editLock;

Result<std::string> readExecutable(const fs::path& exe) {
  auto bytes = platform::ReadFile(exe);
  if (!bytes) return Error::Wrap("eqgame.exe could not be read", bytes.error());
  return bytes;
}

Result<bool> flagOf(std::string_view image) {
  if (!pe::ValidatePE32I386(image)) return ErrExecutableNotPE32;
  auto header = pe::Parse(image);
  if (!header) return ErrExecutableNotPE32;
  return (header->Characteristics & pe::kLargeAddressAware) != 0;
}

}  // namespace

Result<bool> Status(const fs::path& exe) {
  HERALD_ASSIGN_OR_RETURN(const std::string bytes, readExecutable(exe));
  return flagOf(bytes);
}

herald::Status SetLAA(const fs::path& exe, bool wanted) {
  std::lock_guard lock(editLock);
  HERALD_TRY(refuseLinks(exe));
  HERALD_ASSIGN_OR_RETURN(std::string bytes, readExecutable(exe));
  if (!pe::ValidatePE32I386(bytes)) return ErrExecutableNotPE32;
  HERALD_ASSIGN_OR_RETURN(const bool current, flagOf(bytes));
  // Already as wanted: no backup is made and nothing is written.
  if (current == wanted) return Ok();

  // Holds the bytes from before the change and is made before the executable is touched.
  HERALD_TRY(makeBackup(platform::OneTimeBackupPath(exe), bytes));
  auto header = pe::Parse(bytes);
  if (!header) return ErrExecutableNotPE32;
  // The flag lives in the low byte of the little-endian Characteristics.
  char& low = bytes[header->CharacteristicsOffset];
  // Or sets the bit and and-not clears it, leaving every other bit of the byte as it was.
  low =
      static_cast<char>(wanted ? (low | pe::kLargeAddressAware) : (low & ~pe::kLargeAddressAware));
  HERALD_TRY(replaceExecutable(exe, bytes));

  // Read back from disk, so a change the file did not keep is reported instead of assumed.
  HERALD_ASSIGN_OR_RETURN(const bool written, Status(exe));
  if (written != wanted)
    return Error("eqgame.exe did not keep the change. Close any program using it, then try again.");
  return Ok();
}

herald::Status Restore(const fs::path& exe) {
  std::lock_guard lock(editLock);
  HERALD_TRY(refuseLinks(exe));
  auto bytes = platform::ReadFile(platform::OneTimeBackupPath(exe));
  if (!bytes) return Error::Wrap("There is no readable 4GB LAA backup to restore", bytes.error());
  if (auto valid = pe::ValidatePE32I386(*bytes); !valid) {
    return Error::Wrap("The 4GB LAA backup is not a 32-bit Windows program", valid.error());
  }
  // A missing executable is allowed and recreated; anything present that is not a regular file, or
  // a failure to look other than absence, stops the restore.
  if (auto info = platform::Lstat(exe); info) {
    if (!info->isRegular)
      return Error(
          "eqgame.exe in the client folder is not a file, so the backup was not restored.");
  } else if (!platform::IsNotExist(info.error())) {
    return Error::Wrap("eqgame.exe could not be checked", info.error());
  }
  return replaceExecutable(exe, *bytes);
}

}  // namespace herald::laa
