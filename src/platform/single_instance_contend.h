// The part of a later start that both systems share (private to the
// platform module): hand over to the first launcher, or wait for it to let
// go of the lock when it is closing.
#pragma once

#include <chrono>
#include <thread>

#include "platform/single_instance.h"

namespace herald::platform::detail {

enum class HandOverAnswer {
  kShown,     // the first launcher came forward
  kClosing,   // it is closing: the lock will soon be free
  kNoAnswer,  // no answer (yet): it may still be starting
};

// Tries `tryLock` (true: the lock is ours now) and, unless the options say
// to wait, `handOver(giveUp)` until one settles it. Answers true when this
// start holds the lock, false when it handed over; ErrInstanceBusy when
// neither happened in time.
template <class TryLock, class HandOver>
Result<bool> ContendForInstance(TryLock tryLock, HandOver handOver,
                                const InstanceOptions& options) {
  using Clock = std::chrono::steady_clock;
  bool waiting = options.waitForLock;
  if (waiting && options.onWait) options.onWait();
  auto giveUp =
      Clock::now() + (waiting ? std::chrono::duration_cast<Clock::duration>(kCloseWaitLimit)
                              : std::chrono::duration_cast<Clock::duration>(kHandOverLimit));
  while (Clock::now() < giveUp) {
    if (tryLock()) return true;
    if (!waiting) {
      switch (handOver(giveUp)) {
        case HandOverAnswer::kShown:
          return false;
        case HandOverAnswer::kClosing:
          waiting = true;
          giveUp = Clock::now() + kCloseWaitLimit;
          if (options.onWait) options.onWait();
          break;
        case HandOverAnswer::kNoAnswer:
          break;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return Error(ErrInstanceBusy);
}

}  // namespace herald::platform::detail
