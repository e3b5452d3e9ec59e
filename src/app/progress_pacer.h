// Paces the progress of a running patch on its way to the interface. The
// engine reports every piece of a download and every step of every file,
// thousands a second on a fast disk; a page redraws a few times a second at
// most. The pacer passes what changes what the player sees (the start and
// end of every phase, the outcome) and at most one report per interval of
// the rest.
#pragma once

#include <chrono>
#include <string>

#include "patch/engine.h"

namespace herald::app {

class ProgressPacer {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kInterval{100};

  // Whether `e`, happening at `now`, goes to the interface.
  bool ShouldSend(const patch::Event& e, Clock::time_point now);

 private:
  std::string lastPhase_;
  Clock::time_point lastSent_{};
  bool sentAny_ = false;
};

}  // namespace herald::app
