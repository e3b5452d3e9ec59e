#include "launch/launch.h"
#include "launch/proc_fs_posix.h"
#include "platform/process.h"

namespace herald::launch {

bool DefaultProcessAlive(std::int64_t pid) {
  if (!platform::ProcessAlive(pid)) return false;
  // kill(pid, 0) also succeeds for a zombie: an ended child nobody reaped yet.
  const auto state = detail::ProcState(pid);
  return !state || !detail::IsEndedState(*state);
}

}  // namespace herald::launch
