#include "launch/proc_fs_posix.h"

#include "platform/file.h"

namespace herald::launch::detail {

std::optional<char> ProcState(std::int64_t pid) {
  auto stat = platform::ReadFileUpTo("/proc/" + std::to_string(pid) + "/stat", 4096);
  if (!stat) return std::nullopt;
  // "<pid> (<command name>) <state> ...": the name may itself hold ") ".
  const auto close = stat->rfind(')');
  if (close == std::string::npos || close + 2 >= stat->size()) return std::nullopt;
  return (*stat)[close + 2];
}

}  // namespace herald::launch::detail
