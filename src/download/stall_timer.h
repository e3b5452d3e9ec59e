// The stall timer of one attempt: ends the attempt's context with
// ErrTimedOut when it is not re-armed within the stall timeout.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/context.h"

namespace herald::download {

class StallTimer {
 public:
  // Starts the timer: `cancel` is called with ErrTimedOut, from the timer's
  // own thread, once `timeout` passes without a Rearm.
  StallTimer(CancelCauseFunc cancel, std::chrono::milliseconds timeout);
  // Stops the timer and waits for its thread.
  ~StallTimer();
  StallTimer(const StallTimer&) = delete;
  StallTimer& operator=(const StallTimer&) = delete;

  // Gives the attempt the full timeout again from now. Cheap enough to call
  // for every received chunk; safe from any thread.
  void Rearm();

 private:
  void run();

  CancelCauseFunc cancel_;
  const std::chrono::milliseconds timeout_;
  std::mutex mu_;
  std::condition_variable cv_;
  SteadyTime deadline_;
  bool stopped_ = false;
  std::thread thread_;
};

}  // namespace herald::download
