#include "download/stall_timer.h"

namespace herald::download {

using Clock = std::chrono::steady_clock;

StallTimer::StallTimer(CancelCauseFunc cancel, std::chrono::milliseconds timeout)
    : cancel_(std::move(cancel)), timeout_(timeout), deadline_(Clock::now() + timeout) {
  thread_ = std::thread([this] { run(); });
}

StallTimer::~StallTimer() {
  {
    std::lock_guard lock(mu_);
    stopped_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

void StallTimer::Rearm() {
  // Only moves the deadline later: the timer thread notices when it wakes
  // at the old one, so no notification is needed.
  std::lock_guard lock(mu_);
  deadline_ = Clock::now() + timeout_;
}

void StallTimer::run() {
  std::unique_lock lock(mu_);
  while (!stopped_) {
    if (Clock::now() >= deadline_) {
      lock.unlock();
      cancel_(Error(ErrTimedOut));
      return;
    }
    const SteadyTime until = deadline_;
    cv_.wait_until(lock, until);
  }
}

}  // namespace herald::download
