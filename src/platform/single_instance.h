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
// How long a start waits for a launcher that is closing (it said so, or this
// start replaces it after an update) to let go of the lock.
inline constexpr std::chrono::seconds kCloseWaitLimit{60};

struct InstanceOutcome {
  // Set when this process is the first; it keeps the lock alive.
  std::unique_ptr<InstanceLock> lock;
  // Set when another process holds the lock and was asked to come forward.
  bool handedOver = false;
};

// Runs in the first process whenever a later start hands over: true when
// it came forward, false when it is closing (the later start then waits for
// the lock instead of ending).
using SecondStartFunc = std::function<bool()>;

struct InstanceOptions {
  // Never hand over: wait up to kCloseWaitLimit for the lock (the start of
  // an updated launcher, whose predecessor is closing). `onWait` runs once
  // when the wait begins, to tell the player.
  bool waitForLock = false;
  std::function<void()> onWait;
};

// Tries to become the single instance named `id`, with its rendezvous in
// `folder` (a private, owner-only folder). The first process's `onSecondStart`
// runs on a background thread whenever a later start hands over. A later
// start gets handedOver = true after the first process came forward; when
// the first is closing it waits (up to kCloseWaitLimit) to become first
// itself; ErrInstanceBusy when it got no answer within kHandOverLimit or the
// lock stayed taken. Any other error means the lock itself could not be
// made. Only the same user can hand over: both sides check who is at the
// other end.
Result<InstanceOutcome> AcquireSingleInstance(const std::filesystem::path& folder,
                                              const std::string& id, SecondStartFunc onSecondStart,
                                              const InstanceOptions& options = {});

}  // namespace herald::platform
