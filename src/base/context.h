// Context: a deadline, a cancel function and a cause shared by a piece of work
// and everything it starts (network requests, long file work, waits).
//
// A Context is a cheap handle to shared state; copies see the same state. A
// child made by WithCancel or WithTimeout ends when its parent ends.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "base/error.h"

namespace herald {

using SteadyTime = std::chrono::steady_clock::time_point;

class Context;
// Ends a context with the given cause (ErrCanceled when none is given). Calling
// it again, or after the context ended, does nothing.
using CancelFunc = std::function<void()>;
using CancelCauseFunc = std::function<void(const Error&)>;

class Context {
 public:
  // A context that never ends.
  static Context Background();
  // A child that ends when its cancel function is called or the parent ends.
  static std::pair<Context, CancelCauseFunc> WithCancelCause(const Context& parent);
  static std::pair<Context, CancelFunc> WithCancel(const Context& parent);
  // A child that also ends, with ErrDeadlineExceeded, after `timeout`.
  static std::pair<Context, CancelFunc> WithTimeout(const Context& parent,
                                                    std::chrono::milliseconds timeout);

  // Whether the context has ended (cancelled or past its deadline).
  bool Done() const;
  // Why the context ended: ErrCanceled, ErrDeadlineExceeded or the cause given
  // to the cancel function. None while it runs.
  std::optional<Error> Err() const;
  // The earliest deadline of this context and its parents.
  std::optional<SteadyTime> Deadline() const;
  // Sleeps for `d` or until the context ends. Returns false when it ended.
  bool SleepFor(std::chrono::milliseconds d) const;

 private:
  struct State;
  explicit Context(std::shared_ptr<State> s) : state_(std::move(s)) {}
  std::shared_ptr<State> state_;
};

}  // namespace herald
