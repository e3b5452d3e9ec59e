#include <filesystem>
#include <string>

#include "base/strings.h"
#include "launch/launch.h"
#include "launch/proc_fs_posix.h"
#include "platform/file.h"

namespace herald::launch {

Result<std::string> ProcessStartIdentity(std::int64_t pid) {
  constexpr std::size_t kStartTime = 19;
  if (pid <= 0) return Error("process: no such process");
  const std::vector<std::string> fields = detail::ProcStatFields(pid);
  if (fields.size() <= kStartTime || detail::IsEndedState(fields[0].front())) {
    return Error("process: no such process");
  }
  // Start times count from boot: the boot id keeps a process of an earlier
  // boot from passing for one of this boot.
  auto boot = platform::ReadFileUpTo("/proc/sys/kernel/random/boot_id", 64);
  if (!boot) return Error::Wrap("process: boot id", boot.error());
  return std::string(TrimSpace(*boot)) + "/" + fields[kStartTime];
}

Result<std::filesystem::path> ProcessFolder(std::int64_t pid) {
  if (pid <= 0) return Error("process: no such process");
  std::error_code ec;
  auto folder = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/cwd", ec);
  if (ec) return Error::System("process: working folder: " + ec.message(), ec);
  return folder;
}

}  // namespace herald::launch
