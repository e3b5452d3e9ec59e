/*
 * Reports whether a process id exists by sending it the null signal, and returns this process's
 * id.
 */
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/process.h"

namespace herald::platform {

bool ProcessAlive(std::int64_t pid) {
  if (pid <= 0 || pid > static_cast<std::int64_t>(INT32_MAX)) return false;
  if (::kill(static_cast<pid_t>(pid), 0) == 0) return true;
  // EPERM means the process exists but belongs to another user.
  return errno == EPERM;
}

std::int64_t CurrentProcessID() { return static_cast<std::int64_t>(::getpid()); }

}  // namespace herald::platform
