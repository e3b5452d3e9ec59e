// Processes of this machine.
#pragma once

#include <cstdint>

namespace herald::platform {

// Whether a process with this id exists (also when it belongs to another user).
bool ProcessAlive(std::int64_t pid);
// The id of this process.
std::int64_t CurrentProcessID();

}  // namespace herald::platform
