// The hand-off between a launcher that installed an update and the updated
// build it started with "--wait-pid <its pid>".
//
// The updated build writes "started-<old pid>" (holding its own pid) into
// the staging folder as soon as it runs, waits for the old launcher to let
// go of the single-instance lock, and writes "confirmed-<old pid>" once its
// interface is up. The old launcher closes, lets go of the lock and waits
// for that confirmation; a build that never starts, or ends before it
// confirms, is rolled back: "<exe>.old" goes back in place, the old build
// starts again and tells the player why.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace herald::selfupdate {

// The folder of the per-user folder where builds are staged and the
// hand-off leaves its signs.
inline constexpr std::string_view kStagingFolder = "updates";

// The pid after "--wait-pid" in the command-line arguments (without the
// program name), when it is a decimal number: this start replaces that
// launcher after an update.
std::optional<std::int64_t> PreviousLauncherPID(const std::vector<std::string>& args);

// The updated build's two signs of life, in `stagingDir`. Failures are
// logged: the old launcher then rolls back, which is the safe side.
void NoteStarted(const std::filesystem::path& stagingDir, std::int64_t previousPID);
void NoteRunning(const std::filesystem::path& stagingDir, std::int64_t previousPID);

enum class Confirmation {
  kRunning,       // the updated build runs
  kNeverStarted,  // it never wrote its first sign (it cannot run here)
  kEnded,         // it started, then ended before its interface came up
  kNoAnswer,      // it still runs but never confirmed in time
};

struct ConfirmationLimits {
  std::chrono::milliseconds start{15000};     // for the first sign
  std::chrono::milliseconds running{120000};  // for the second
  std::chrono::milliseconds poll{100};
};

// Waits, in the old launcher (pid `ownPID`), for the updated build's signs.
// Removes them once read.
Confirmation AwaitConfirmation(const std::filesystem::path& stagingDir, std::int64_t ownPID,
                               const ConfirmationLimits& limits = {});

// Puts "<exe>.old" back over `exe` after an updated build failed to run.
Status RollBack(const std::filesystem::path& exe);

// The sentence for the player after a rollback, kept in the staging folder
// until the restored launcher shows it once.
void NoteRollBack(const std::filesystem::path& stagingDir, const std::string& message);
std::optional<std::string> TakeRollBackNote(const std::filesystem::path& stagingDir);

}  // namespace herald::selfupdate
