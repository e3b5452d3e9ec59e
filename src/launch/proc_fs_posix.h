// Reading /proc on Linux. Internal to launch.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace herald::launch::detail {

// The state letter of process `pid` from /proc/<pid>/stat ('R', 'S', 'Z'...);
// nullopt when it cannot be read.
std::optional<char> ProcState(std::int64_t pid);

// The fields of /proc/<pid>/stat after the command name: the state is
// field 0, the start time (clock ticks after boot) field 19. Empty when the
// file cannot be read.
std::vector<std::string> ProcStatFields(std::int64_t pid);

// Whether a state letter stands for a process that has ended and only waits
// to be reaped (a zombie) or is being removed.
inline bool IsEndedState(char state) { return state == 'Z' || state == 'X' || state == 'x'; }

}  // namespace herald::launch::detail
