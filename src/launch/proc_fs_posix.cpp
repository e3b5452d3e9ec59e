/*
 * Reads /proc/<pid>/stat and splits what follows the command name into fields. ProcState then
 * takes the first letter of field 0; any read failure gives an empty list or nullopt.
 */
#include "launch/proc_fs_posix.h"

#include "platform/file.h"

namespace herald::launch::detail {

std::vector<std::string> ProcStatFields(std::int64_t pid) {
  auto stat = platform::ReadFileUpTo("/proc/" + std::to_string(pid) + "/stat", 4096);
  if (!stat) return {};
  // "<pid> (<command name>) <state> ...": the name may itself hold ") ".
  const auto close = stat->rfind(')');
  if (close == std::string::npos || close + 2 >= stat->size()) return {};
  std::vector<std::string> fields;
  for (std::string_view rest = std::string_view(*stat).substr(close + 2); !rest.empty();) {
    const std::size_t space = rest.find_first_of(" \n");
    // Back-to-back separators give space == 0, which is skipped, so no empty field is stored and
    // later field numbers stay in place.
    if (space != 0) fields.emplace_back(rest.substr(0, space));
    if (space == std::string_view::npos) break;
    rest.remove_prefix(space + 1);
  }
  return fields;
}

std::optional<char> ProcState(std::int64_t pid) {
  const std::vector<std::string> fields = ProcStatFields(pid);
  if (fields.empty() || fields[0].empty()) return std::nullopt;
  return fields[0][0];
}

}  // namespace herald::launch::detail
