#include "patch/apply_run.h"

namespace herald::patch {

void applyRun::send(std::string_view phase, std::string_view path, std::int64_t done,
                    std::int64_t total, std::string_view message) const {
  if (!onEvent) return;
  onEvent(Event{.Phase = std::string(phase),
                .Path = std::string(path),
                .Done = done,
                .Total = total,
                .Message = std::string(message)});
}

void applyRun::record(std::string path, const Error& err) {
  // A file that could not be placed (another program holds it, say) fails
  // the final check again; the first failure says why, and the player reads
  // of each file once.
  if (!path.empty() && !failedSeen.insert(path).second) return;
  report.Failed.push_back(MakeFailure(std::move(path), err));
}

void applyRun::coverFailure(const std::string& path) { failedSeen.insert(path); }

void applyRun::markVerified(const std::string& rel) {
  if (verifiedSeen.insert(rel).second) report.VerifiedPaths.push_back(rel);
}

}  // namespace herald::patch
