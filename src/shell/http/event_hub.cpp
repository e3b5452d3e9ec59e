/*
 * Fans published event frames out to per-stream queues under one mutex and wakes waiting streams
 * through one condition variable. Subscribe appends a queue to a list and hands out its iterator;
 * the Subscription's destructor erases that queue, and Next drains it in one swap.
 */
#include "shell/http/event_hub.h"

#include <algorithm>
#include <array>

namespace herald::shell {
namespace {

constexpr std::size_t kMaxQueuedEvents = 1024;
// The unheard events kept for the next stream: the latest ones.
constexpr std::size_t kMaxUnheardEvents = 64;

}  // namespace

bool CarriesState(std::string_view event) {
  static constexpr std::array<std::string_view, 4> kStateEvents = {
      "config:updated", "clients:updated", "telemetry:updated", "update:available"};
  return std::find(kStateEvents.begin(), kStateEvents.end(), event) != kStateEvents.end();
}

void EventHub::Publish(std::string_view event, std::string frame) {
  {
    std::lock_guard lock(mu_);
    for (auto& queue : queues_) {
      // At 1024 frames a slow stream loses its oldest frame for each new one, so each queue's
      // memory stays bounded.
      if (queue.size() >= kMaxQueuedEvents) queue.pop_front();
      queue.push_back(frame);
    }
    if (queues_.empty() && !CarriesState(event)) {
      if (unheard_.size() >= kMaxUnheardEvents) unheard_.pop_front();
      unheard_.push_back(frame);
    }
    if (CarriesState(event)) {
      auto it = std::find_if(latest_.begin(), latest_.end(),
                             [&](const auto& entry) { return entry.first == event; });
      if (it != latest_.end()) latest_.erase(it);
      // The frame is moved only here, after every queue has copied it; erasing first keeps latest_
      // ordered by each name's most recent send.
      latest_.emplace_back(std::string(event), std::move(frame));
    }
  }
  cv_.notify_all();
}

std::optional<std::shared_ptr<EventHub::Subscription>> EventHub::Subscribe() {
  std::lock_guard lock(mu_);
  if (queues_.size() >= maxStreams_) return std::nullopt;
  // A std::list keeps this iterator valid while other streams are added or removed.
  auto& queue = queues_.emplace_back();
  for (const auto& [name, frame] : latest_) queue.push_back(frame);
  for (auto& frame : unheard_) queue.push_back(std::move(frame));
  unheard_.clear();
  return std::make_shared<Subscription>(*this, std::prev(queues_.end()));
}

void EventHub::Close() {
  {
    std::lock_guard lock(mu_);
    closed_ = true;
  }
  cv_.notify_all();
}

EventHub::Subscription::~Subscription() {
  std::lock_guard lock(hub_.mu_);
  hub_.queues_.erase(queue_);
}

std::optional<std::deque<std::string>> EventHub::Subscription::Next(
    std::chrono::milliseconds wait) {
  std::unique_lock lock(hub_.mu_);
  // On time-out an empty deque is returned; once closed, frames still queued are dropped.
  hub_.cv_.wait_for(lock, wait, [&] { return hub_.closed_ || !queue_->empty(); });
  if (hub_.closed_) return std::nullopt;
  std::deque<std::string> frames;
  frames.swap(*queue_);
  return frames;
}

std::size_t EventHub::StreamCount() {
  std::lock_guard lock(mu_);
  return queues_.size();
}

}  // namespace herald::shell
