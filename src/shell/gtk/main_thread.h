// Running work on the GTK main thread from any thread. Every call that
// touches GTK or the web view goes through here; the thread that made the
// MainThread (the one that runs the main loop) runs it.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace herald::shell::gtk {

class MainThread {
 public:
  // Call on the thread that will run the GTK main loop.
  MainThread();

  bool IsCurrent() const { return std::this_thread::get_id() == id_; }

  // Queues `fn` to run on the main thread (also when called from it: never
  // inline, so callers may hold their own locks). Dropped after Stop.
  void Post(std::function<void()> fn) const;

  // Runs `fn` on the main thread and waits for it; inline on the main thread
  // itself, so it never deadlocks there. False when the loop has stopped and
  // `fn` never ran.
  bool RunAndWait(const std::function<void()>& fn) const;

  template <class T>
  std::optional<T> Call(const std::function<T()>& fn) const {
    std::optional<T> out;
    if (!RunAndWait([&] { out = fn(); })) return std::nullopt;
    return out;
  }

  // The main loop has ended: waiting callers return false, later work is
  // dropped. Call on the main thread.
  void Stop();

 private:
  struct State {
    std::mutex mu;
    std::condition_variable cv;
    bool stopped = false;
  };
  std::shared_ptr<State> state_;
  std::thread::id id_;
};

}  // namespace herald::shell::gtk
