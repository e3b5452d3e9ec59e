// Listens to a served launcher's event stream on its own thread and keeps
// every event, so a test can wait for one and then look at the sequence.
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/served_launcher.h"

namespace herald::testing {

class EventRecorder {
 public:
  struct Event {
    std::string name;
    nlohmann::ordered_json data;
  };

  explicit EventRecorder(const ServedLauncher& launcher) : client_(launcher.Client()) {
    client_.set_read_timeout(std::chrono::seconds(120));
    thread_ = std::thread([this, token = launcher.token] {
      client_.Get("/api/events", {{"Authorization", "Bearer " + token}},
                  [this](const char* data, size_t n) {
                    std::lock_guard lock(mu_);
                    buffer_.append(data, n);
                    parse();
                    cv_.notify_all();
                    return !stopping_;
                  });
    });
  }
  ~EventRecorder() {
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
    }
    client_.stop();
    thread_.join();
  }
  EventRecorder(const EventRecorder&) = delete;
  EventRecorder& operator=(const EventRecorder&) = delete;

  // Waits until `count` events named `name` have arrived; false on time-out.
  bool WaitFor(const std::string& name, std::chrono::milliseconds timeout, std::size_t count = 1) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, timeout, [&] { return countLocked(name) >= count; });
  }

  std::vector<Event> Events() const {
    std::lock_guard lock(mu_);
    return events_;
  }
  // The events named `name`, in order.
  std::vector<nlohmann::ordered_json> Named(const std::string& name) const {
    std::vector<nlohmann::ordered_json> out;
    for (const Event& e : Events()) {
      if (e.name == name) out.push_back(e.data);
    }
    return out;
  }

 private:
  std::size_t countLocked(const std::string& name) const {
    std::size_t n = 0;
    for (const Event& e : events_) n += e.name == name;
    return n;
  }

  // Takes every complete "event: <name>\ndata: <json>\n\n" block off the buffer.
  void parse() {
    for (std::size_t end; (end = buffer_.find("\n\n")) != std::string::npos;) {
      const std::string block = buffer_.substr(0, end);
      buffer_.erase(0, end + 2);
      Event e;
      std::size_t at = 0;
      while (at < block.size()) {
        std::size_t eol = block.find('\n', at);
        if (eol == std::string::npos) eol = block.size();
        const std::string line = block.substr(at, eol - at);
        if (line.starts_with("event: ")) e.name = line.substr(7);
        if (line.starts_with("data: ")) {
          e.data = nlohmann::ordered_json::parse(line.substr(6), nullptr, false);
        }
        at = eol + 1;
      }
      if (!e.name.empty()) events_.push_back(std::move(e));
    }
  }

  httplib::Client client_;
  std::thread thread_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::string buffer_;
  std::vector<Event> events_;
  bool stopping_ = false;
};

}  // namespace herald::testing
