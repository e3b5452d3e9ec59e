/*
 * Implements Context as a chain of shared State records: each child holds its parent strongly,
 * while a parent keeps only weak links to its children. Cancelling pushes the cause downward
 * through those links, but deadlines are not pushed; Err and Deadline instead walk up the parent
 * chain on every call. SleepFor combines both by waiting on the context's own condition variable
 * until the earliest deadline.
 */
#include "base/context.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace herald {

struct Context::State {
  std::shared_ptr<State> parent;
  std::optional<SteadyTime> deadline;  // own deadline only
  mutable std::mutex mu;
  mutable std::condition_variable cv;
  std::optional<Error> cause;  // set once when ended by cancel
  // Weak, so a child context dropped by its owner is not kept alive by its parent; expired entries
  // are pruned when a new child is added.
  std::vector<std::weak_ptr<State>> children;

  void End(const Error& why) {
    std::vector<std::shared_ptr<State>> kids;
    {
      std::lock_guard lock(mu);
      // The first cause wins; later calls return without notifying, which makes cancel functions
      // idempotent.
      if (cause) return;
      cause = why;
      for (auto& weak : children) {
        if (auto kid = weak.lock()) kids.push_back(std::move(kid));
      }
      children.clear();
    }
    // Notifies and recurses into children after releasing the lock, so this state's mutex is never
    // held while a child's is taken.
    cv.notify_all();
    for (auto& kid : kids) kid->End(why);
  }

  std::optional<Error> Ended(SteadyTime now) const {
    for (const State* s = this; s != nullptr; s = s->parent.get()) {
      {
        std::lock_guard lock(s->mu);
        if (s->cause) return s->cause;
      }
      // A deadline is checked only against `now`, so ending by time leaves `cause` empty and never
      // notifies.
      if (s->deadline && now >= *s->deadline) return Error(ErrDeadlineExceeded);
    }
    return std::nullopt;
  }

  std::optional<SteadyTime> EarliestDeadline() const {
    std::optional<SteadyTime> best;
    for (const State* s = this; s != nullptr; s = s->parent.get()) {
      if (s->deadline && (!best || *s->deadline < *best)) best = s->deadline;
    }
    return best;
  }
};

Context Context::Background() { return Context(std::make_shared<State>()); }

std::pair<Context, CancelCauseFunc> Context::WithCancelCause(const Context& parent) {
  auto state = std::make_shared<State>();
  state->parent = parent.state_;
  std::optional<Error> parentEnded;
  {
    std::lock_guard lock(parent.state_->mu);
    // A parent that already ended is not given a child link; the child is ended with the same
    // cause just after the lock is released.
    if (parent.state_->cause) {
      parentEnded = parent.state_->cause;
    } else {
      auto& kids = parent.state_->children;
      std::erase_if(kids, [](const std::weak_ptr<State>& w) { return w.expired(); });
      kids.push_back(state);
    }
  }
  if (parentEnded) state->End(*parentEnded);
  std::weak_ptr<State> weak = state;
  CancelCauseFunc cancel = [weak](const Error& why) {
    if (auto s = weak.lock()) s->End(why);
  };
  return {Context(state), cancel};
}

std::pair<Context, CancelFunc> Context::WithCancel(const Context& parent) {
  auto [ctx, cancelCause] = WithCancelCause(parent);
  // An init-capture: clang before 16 cannot capture a structured binding.
  return {ctx, [cancelCause = cancelCause] { cancelCause(Error(ErrCanceled)); }};
}

std::pair<Context, CancelFunc> Context::WithTimeout(const Context& parent,
                                                    std::chrono::milliseconds timeout) {
  auto [ctx, cancel] = WithCancel(parent);
  ctx.state_->deadline = std::chrono::steady_clock::now() + timeout;
  return {ctx, cancel};
}

bool Context::Done() const { return Err().has_value(); }

std::optional<Error> Context::Err() const {
  return state_->Ended(std::chrono::steady_clock::now());
}

std::optional<SteadyTime> Context::Deadline() const { return state_->EarliestDeadline(); }

bool Context::SleepFor(std::chrono::milliseconds d) const {
  const SteadyTime until = std::chrono::steady_clock::now() + d;
  // Cancellation of this context or any parent is forwarded to this state's
  // condition variable (children are ended with their parent), so waiting on
  // our own variable sees every cancel; deadlines are folded into the wait.
  SteadyTime wakeAt = until;
  if (auto deadline = Deadline()) wakeAt = std::min(wakeAt, *deadline);
  {
    std::unique_lock lock(state_->mu);
    state_->cv.wait_until(lock, wakeAt, [&] { return state_->cause.has_value(); });
  }
  return !Done();
}

}  // namespace herald
