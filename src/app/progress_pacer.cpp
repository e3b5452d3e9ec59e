#include "app/progress_pacer.h"

namespace herald::app {
namespace {

// The phase the player sees: a file's check after its write is part of
// installing it.
std::string_view shownPhase(const patch::Event& e) {
  return e.Phase == "verifying" ? std::string_view("placing") : std::string_view(e.Phase);
}

// Reports that change what the page shows beyond a moving figure: a phase's
// start and end, and the outcome.
bool isMilestone(const patch::Event& e) {
  if (e.Phase == "done" || e.Phase == "failed") return true;
  if (e.Path.empty()) return true;
  return e.Total > 0 && e.Done >= e.Total;
}

}  // namespace

bool ProgressPacer::ShouldSend(const patch::Event& e, Clock::time_point now) {
  const bool newPhase = !sentAny_ || shownPhase(e) != lastPhase_;
  if (!newPhase && !isMilestone(e) && now - lastSent_ < kInterval) return false;
  sentAny_ = true;
  lastSent_ = now;
  lastPhase_ = shownPhase(e);
  return true;
}

}  // namespace herald::app
