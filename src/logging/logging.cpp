/*
 * Keeps the support log in one process-wide State that a single mutex guards. Init rotates the old
 * file, opens the new one and chooses the home mask; Write masks and formats each message, then
 * appends it to the file. Dir reports the directory and Close closes the file. Write produces
 * nothing until an Init has succeeded.
 */
#include "logging/logging.h"

#include <chrono>
#include <mutex>

#include "base/strings.h"
#include "logging/home_mask.h"
#include "logging/line_format.h"
#include "platform/file.h"
#include "platform/paths.h"

namespace herald::logging {
namespace {

namespace fs = std::filesystem;

struct State {
  std::mutex mu;
  platform::File file;  // closed when there is no log
  fs::path dir;
  // Set by each successful Init; nullopt means messages are written unmasked.
  std::optional<HomeMask> mask;
};

State& state() {
  static State instance;
  return instance;
}

// Keeps one previous log: a herald.log above the limit becomes herald.1.log.
void rotate(const fs::path& dir) {
  const fs::path current = dir / "herald.log";
  auto info = platform::Stat(current);
  // A missing file, or one of exactly kRotateBytes, stays where it is; rotation happens only at
  // Init, so the file can grow past the limit during a run.
  if (!info || info->size <= kRotateBytes) return;
  (void)platform::Rename(current, dir / "herald.1.log");  // a failed rotation only costs space
}

}  // namespace

Status Init(const fs::path& dir) {
  std::optional<std::string> home;
  if (auto h = platform::HomeDir()) home = PathText(*h);
  return Init(dir, std::move(home));
}

Status Init(const fs::path& dir, std::optional<std::string> home) {
  State& s = state();
  std::lock_guard lock(s.mu);
  HERALD_TRY(platform::MakeDirs(dir, 0700));
  rotate(dir);
  // The new file is opened before the old one is closed, so a failed Create leaves the previous
  // log open and still written to.
  HERALD_ASSIGN_OR_RETURN(
      platform::File file,
      platform::File::Create(dir / "herald.log", platform::OpenMode::kAppend, 0600));
  (void)s.file.Close();
  s.file = std::move(file);
  s.dir = dir;
  // Example: a home of "C:\" yields no mask, so messages are written unmasked.
  s.mask = home ? HomeMask::For(*home) : std::nullopt;
  return Ok();
}

void Write(std::string message) {
  State& s = state();
  std::lock_guard lock(s.mu);
  if (!s.file.IsOpen()) return;
  if (s.mask) message = s.mask->Apply(message);
  (void)s.file.Write(FormatLine(std::chrono::system_clock::now(), message));
}

fs::path Dir() {
  State& s = state();
  std::lock_guard lock(s.mu);
  return s.dir;
}

void Close() {
  State& s = state();
  std::lock_guard lock(s.mu);
  (void)s.file.Close();
}

}  // namespace herald::logging
