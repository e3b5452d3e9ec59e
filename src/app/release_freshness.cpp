/*
 * Keeps, per environment, the newest accepted manifest time in "<env>.newest" and checks each
 * offered time against it under one process-wide lock, so the read, compare and write happen as
 * one step between threads.
 */
#include "app/release_freshness.h"

#include <mutex>

#include <fmt/format.h>

#include "base/rfc3339.h"
#include "base/strings.h"
#include "patch/patch.h"
#include "platform/atomic_file.h"
#include "platform/file.h"

namespace herald::app {
namespace {

// Read and write as one step, so two loads at once cannot lower the record.
std::mutex recordMu;

// Seconds first, then nanoseconds; equal times are not older.
bool olderThan(const Timestamp& a, const Timestamp& b) {
  return a.seconds != b.seconds ? a.seconds < b.seconds : a.nanos < b.nanos;
}

}  // namespace

Status AcceptReleaseGeneration(const std::filesystem::path& dir, std::string_view env,
                               std::string_view generatedAt) {
  HERALD_ASSIGN_OR_RETURN(const Timestamp offered, ParseRFC3339(generatedAt));
  const std::filesystem::path record = dir / PathFromText(std::string(env) + ".newest");
  std::lock_guard lock(recordMu);
  // A missing or unparsable record falls through to the write, so the offered time becomes the
  // record.
  if (auto text = platform::ReadFileUpTo(record, 256)) {
    const std::string newest(TrimSpace(*text));
    if (auto seen = ParseRFC3339(newest)) {
      if (olderThan(offered, *seen)) {
        return patch::ManifestFailure(
            {std::string(kOlderReleaseSentence),
             fmt::format("offered a release of {}; already seen one of {}", generatedAt, newest)});
      }
      // An equal time needs no write.
      if (!olderThan(*seen, offered)) return Ok();
    }
  }
  HERALD_TRY(platform::MakeDirs(dir, 0700));
  return platform::WriteFileAtomic(record, std::string(generatedAt) + "\n");
}

}  // namespace herald::app
