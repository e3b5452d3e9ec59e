/*
 * Exercises cancellable contexts. Cancelling a parent ends a child that has its own timeout, and
 * wakes the child's sleep early. A timeout ends a sleep with a deadline error, and a cancel that
 * carries a cause keeps only the first cause given. A context derived from one that has already
 * ended is ended from the start.
 */
#include "base/context.h"

#include <gtest/gtest.h>

#include <thread>

namespace herald {
namespace {

using namespace std::chrono_literals;

TEST(Context, CancelReachesChildrenAndWakesSleepers) {
  auto [parent, cancel] = Context::WithCancel(Context::Background());
  auto [child, childCancel] = Context::WithTimeout(parent, 10s);
  EXPECT_FALSE(child.Done());
  // The cancel function is copied into the thread through an init-capture.
  std::thread canceller([cancel = cancel] {
    std::this_thread::sleep_for(20ms);
    cancel();
  });
  auto start = std::chrono::steady_clock::now();
  // SleepFor returns false when the context ends before the time is up. The 2 s bound shows it
  // woke on the cancel, not after 5 s.
  EXPECT_FALSE(child.SleepFor(5s));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  canceller.join();
  ASSERT_TRUE(child.Err().has_value());
  EXPECT_TRUE(Is(*child.Err(), ErrCanceled));
  childCancel();
}

TEST(Context, DeadlineAndCause) {
  auto [ctx, cancel] = Context::WithTimeout(Context::Background(), 10ms);
  EXPECT_FALSE(ctx.SleepFor(5s));
  EXPECT_TRUE(Is(*ctx.Err(), ErrDeadlineExceeded));

  auto [stalled, stop] = Context::WithCancelCause(Context::Background());
  stop(Error(ErrTimedOut));
  stop(Error(ErrCanceled));  // the first cause wins
  EXPECT_TRUE(Is(*stalled.Err(), ErrTimedOut));
  auto [late, lateCancel] = Context::WithCancel(stalled);
  EXPECT_TRUE(late.Done()) << "a child of an ended context starts ended";
  cancel();
  lateCancel();
}

}  // namespace
}  // namespace herald
