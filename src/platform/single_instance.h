// The single-instance lock: one running launcher per user (and per settings
// folder), with a hand-over from a second start to the first.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "base/result.h"

namespace herald::platform {

// Held by the first process for its whole life; releasing it (destruction)
// lets the next start become the first.
class InstanceLock {
 public:
  virtual ~InstanceLock() = default;
};

// Another launcher holds the lock but did not answer the hand-over in time
// (it is frozen, hung or still starting).
inline const Sentinel ErrInstanceBusy{
    "single instance: another launcher holds the lock but does not answer"};

// How long a later start tries to hand over before it gives up.
inline constexpr std::chrono::seconds kHandOverLimit{5};

struct InstanceOutcome {
  // Set when this process is the first; it keeps the lock alive.
  std::unique_ptr<InstanceLock> lock;
  // Set when another process holds the lock and was asked to come forward.
  bool handedOver = false;
};

// Tries to become the single instance named `id`, with its rendezvous in
// `folder` (a private, owner-only folder). The first process's `onSecondStart`
// runs on a background thread whenever a later start hands over. A later
// start gets handedOver = true after the first process acknowledged it, and
// ErrInstanceBusy when it got no answer within kHandOverLimit; any other
// error means the lock itself could not be made. Only the same user can hand
// over: both sides check who is at the other end.
Result<InstanceOutcome> AcquireSingleInstance(const std::filesystem::path& folder,
                                              const std::string& id,
                                              std::function<void()> onSecondStart);

}  // namespace herald::platform
