// The events of the browser-mode shell: every connected event stream gets
// every event, and a new stream first gets the latest event of each name that
// carries state, so a page that connects late still learns the outcome of
// what happened before (the start-up configuration load, say). Other events
// sent while no stream is open (before the first page connected, or while the
// page reloads) go to the next stream that opens, so none goes unheard.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace herald::shell {

// Events whose latest value a new stream receives first.
bool CarriesState(std::string_view event);

class EventHub {
 public:
  class Subscription;

  explicit EventHub(std::size_t maxStreams) : maxStreams_(maxStreams) {}

  // Encodes and queues an event for every stream.
  void Publish(std::string_view event, std::string frame);
  // A new stream, primed with the latest state events in the order they were
  // sent, then the events no stream heard; nullopt when maxStreams streams are
  // open already.
  std::optional<std::shared_ptr<Subscription>> Subscribe();
  // Ends every stream's wait for good.
  void Close();
  // The number of open streams.
  std::size_t StreamCount();

  class Subscription {
   public:
    Subscription(EventHub& hub, std::list<std::deque<std::string>>::iterator queue)
        : hub_(hub), queue_(queue) {}
    ~Subscription();
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    // The frames queued so far, waiting at most `wait` for one; nullopt once
    // the hub is closed.
    std::optional<std::deque<std::string>> Next(std::chrono::milliseconds wait);

   private:
    EventHub& hub_;
    std::list<std::deque<std::string>>::iterator queue_;
  };

 private:
  std::size_t maxStreams_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::list<std::deque<std::string>> queues_;
  std::vector<std::pair<std::string, std::string>> latest_;  // state event name -> frame
  std::deque<std::string> unheard_;  // sent while no stream was open, state events aside
  bool closed_ = false;
};

}  // namespace herald::shell
