// Starting programs on POSIX systems: every process the launcher starts goes
// through SpawnProcess (Windows starts processes with CreateProcess in its own
// platform files).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"

namespace herald::platform {

struct SpawnRequest {
  // argv[0] is the program: a path, or a name looked up on PATH.
  std::vector<std::string> argv;
  // The child's working folder; empty: this process's.
  std::filesystem::path workingDir;
  // Standard input, output and error on /dev/null instead of this process's.
  bool nullStdio = false;
  // The child leads a session of its own, away from this process's terminal
  // and process group: Ctrl+C, a closed terminal or signals sent to the
  // launcher's group never reach it, and it outlives the launcher.
  bool newSession = false;
};

// Starts the program directly (never through a shell). The child begins with
// an empty signal mask and every signal at its default action, whatever this
// process blocks or ignores, so it can be stopped with kill, Ctrl+C or at
// logout. Returns the child's pid; the caller reaps it.
Result<std::int64_t> SpawnProcess(const SpawnRequest& request);

// SpawnProcess, with the child reaped by a background thread when it ends.
Status SpawnDetached(const SpawnRequest& request);

}  // namespace herald::platform
