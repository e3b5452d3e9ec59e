/*
 * Runs both sides of the post-update hand-off through mark files in the staging folder, named
 * after the old launcher's pid. The new build calls NoteStarted, then NoteRunning. The old
 * launcher calls AwaitConfirmation, which first polls for the started mark and reads the new pid
 * from it. It then polls for the confirmed mark while checking that this pid is still alive, and
 * removes both marks on every outcome. After a failure, RollBack restores the old program and
 * NoteRollBack leaves a sentence that TakeRollBackNote hands out once.
 */
#include "selfupdate/restart.h"

#include <charconv>
#include <thread>

#include "base/strings.h"
#include "logging/logging.h"
#include "platform/atomic_file.h"
#include "platform/file.h"
#include "platform/process.h"

namespace herald::selfupdate {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kRollBackNote = "rolled-back.txt";

std::optional<std::int64_t> parsePID(std::string_view text) {
  std::int64_t pid = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), pid);
  // The whole text must parse to a positive number, so "12x", "-3", "0" and "" all give nullopt.
  if (ec != std::errc() || end != text.data() + text.size() || text.empty() || pid <= 0) {
    return std::nullopt;
  }
  return pid;
}

fs::path startedMark(const fs::path& dir, std::int64_t pid) {
  return dir / ("started-" + std::to_string(pid));
}
fs::path runningMark(const fs::path& dir, std::int64_t pid) {
  return dir / ("confirmed-" + std::to_string(pid));
}

// The folder is made first with owner-only permissions; the atomic write keeps the other process
// from reading a half-written mark.
void note(const fs::path& file, std::string_view text) {
  Status made = platform::MakeDirs(file.parent_path(), 0700);
  if (made) made = platform::WriteFileAtomic(file, text);
  if (!made) logging::Printf("update: could not write {}: {}", PathText(file), made.error().Text());
}

}  // namespace

std::optional<std::int64_t> PreviousLauncherPID(const std::vector<std::string>& args) {
  // The first "--wait-pid" decides even when its value is not a number; a trailing flag with no
  // value is ignored.
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "--wait-pid") return parsePID(args[i + 1]);
  }
  return std::nullopt;
}

void NoteStarted(const fs::path& stagingDir, std::int64_t previousPID) {
  note(startedMark(stagingDir, previousPID), std::to_string(platform::CurrentProcessID()));
}

void NoteRunning(const fs::path& stagingDir, std::int64_t previousPID) {
  note(runningMark(stagingDir, previousPID), "running");
}

Confirmation AwaitConfirmation(const fs::path& stagingDir, std::int64_t ownPID,
                               const ConfirmationLimits& limits) {
  using Clock = std::chrono::steady_clock;
  const fs::path started = startedMark(stagingDir, ownPID);
  const fs::path running = runningMark(stagingDir, ownPID);
  auto cleanUp = [&] {
    (void)platform::Remove(started);
    (void)platform::Remove(running);
  };
  std::optional<std::int64_t> updated;
  const auto startBy = Clock::now() + limits.start;
  while (!updated) {
    // A missing or unreadable mark only means another poll until startBy passes.
    if (auto text = platform::ReadFileUpTo(started, 32)) updated = parsePID(*text);
    if (updated) break;
    if (Clock::now() >= startBy) {
      cleanUp();
      return Confirmation::kNeverStarted;
    }
    std::this_thread::sleep_for(limits.poll);
  }
  const auto runBy = Clock::now() + limits.running;
  while (true) {
    if (platform::Lstat(running)) {
      cleanUp();
      return Confirmation::kRunning;
    }
    if (!platform::ProcessAlive(*updated)) {
      // It may have confirmed just before it ended on purpose: look once more.
      const bool confirmed = platform::Lstat(running).has_value();
      cleanUp();
      return confirmed ? Confirmation::kRunning : Confirmation::kEnded;
    }
    if (Clock::now() >= runBy) {
      cleanUp();
      return Confirmation::kNoAnswer;
    }
    std::this_thread::sleep_for(limits.poll);
  }
}

Status RollBack(const fs::path& exe) {
  fs::path old = exe;
  // For "/opt/h/TheGildedHerald" this renames "/opt/h/TheGildedHerald.old" back over it.
  old += ".old";
  return platform::Rename(old, exe);
}

void NoteRollBack(const fs::path& stagingDir, const std::string& message) {
  note(stagingDir / kRollBackNote, message);
}

std::optional<std::string> TakeRollBackNote(const fs::path& stagingDir) {
  const fs::path file = stagingDir / kRollBackNote;
  // At most 4096 bytes are read; a failed remove is ignored, so the note may be returned again on
  // a later call.
  auto text = platform::ReadFileUpTo(file, 4096);
  if (!text) return std::nullopt;
  (void)platform::Remove(file);
  return *text;
}

}  // namespace herald::selfupdate
