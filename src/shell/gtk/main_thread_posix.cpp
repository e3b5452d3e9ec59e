#include "shell/gtk/main_thread.h"

#include <glib.h>

namespace herald::shell::gtk {
namespace {

struct Task {
  std::shared_ptr<void> keep;  // the state the stop flag lives in
  std::mutex* mu;
  const bool* stopped;
  std::function<void()> fn;
};

gboolean runTask(gpointer data) {
  auto* task = static_cast<Task*>(data);
  bool stopped;
  {
    std::lock_guard lock(*task->mu);
    stopped = *task->stopped;
  }
  if (!stopped) task->fn();
  return G_SOURCE_REMOVE;
}

void deleteTask(gpointer data) { delete static_cast<Task*>(data); }

}  // namespace

MainThread::MainThread() : state_(std::make_shared<State>()), id_(std::this_thread::get_id()) {}

void MainThread::Post(std::function<void()> fn) const {
  auto* task = new Task{state_, &state_->mu, &state_->stopped, std::move(fn)};
  g_idle_add_full(G_PRIORITY_DEFAULT, runTask, task, deleteTask);
}

bool MainThread::RunAndWait(const std::function<void()>& fn) const {
  if (IsCurrent()) {
    fn();
    return true;
  }
  // `done` lives on this stack: the task only touches it while this caller
  // waits, because Stop (on the main thread) cannot run while the task runs.
  bool done = false;
  auto state = state_;
  Post([&fn, &done, state] {
    fn();
    std::lock_guard lock(state->mu);
    done = true;
    state->cv.notify_all();
  });
  std::unique_lock lock(state->mu);
  state->cv.wait(lock, [&] { return done || state->stopped; });
  return done;
}

void MainThread::Stop() {
  std::lock_guard lock(state_->mu);
  state_->stopped = true;
  state_->cv.notify_all();
}

}  // namespace herald::shell::gtk
