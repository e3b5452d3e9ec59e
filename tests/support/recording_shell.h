// A shell that records the events the application sends.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "shell/shell.h"

namespace herald::testing {

class RecordingShell final : public shell::Shell {
 public:
  struct Event {
    std::string name;
    nlohmann::ordered_json data;
  };

  void Emit(std::string_view event, const nlohmann::ordered_json& data) override {
    {
      std::lock_guard lock(mu_);
      events_.push_back({std::string(event), data});
    }
    cv_.notify_all();
  }
  void Show() override { ++shown; }
  void Minimise() override {}
  void Unminimise() override {}
  Status OpenURL(const std::string& url) override {
    std::lock_guard lock(mu_);
    opened.push_back(url);
    return Ok();
  }
  Status OpenFolder(const std::filesystem::path& folder) override {
    std::lock_guard lock(mu_);
    openedFolders.push_back(folder);
    return Ok();
  }
  // Answers folder requests from `chooseFolder` ("" by default: cancelled)
  // and counts them.
  Result<std::string> SelectDirectory(const Context&, const std::string& title) override {
    std::lock_guard lock(mu_);
    dialogTitles.push_back(title);
    return chooseFolder ? chooseFolder() : Result<std::string>(std::string());
  }
  Status AnswerSelectDirectory(const std::string&, const std::string&) override {
    return Error("no such folder request is open");
  }
  void Quit() override { quit = true; }

  std::vector<Event> Events() const {
    std::lock_guard lock(mu_);
    return events_;
  }
  // Waits until at least `count` events arrived or `timeout` passed.
  bool WaitForEvents(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, timeout, [&] { return events_.size() >= count; });
  }

  int shown = 0;
  bool quit = false;
  std::vector<std::string> opened;
  std::vector<std::filesystem::path> openedFolders;
  std::vector<std::string> dialogTitles;
  std::function<Result<std::string>()> chooseFolder;

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Event> events_;
};

}  // namespace herald::testing
