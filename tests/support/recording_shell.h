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
    if (onEvent) onEvent(event);
    {
      std::lock_guard lock(mu_);
      events_.push_back({std::string(event), data});
    }
    cv_.notify_all();
  }
  shell::ShellInfo Info() const override { return {"window", true}; }
  void Show() override {
    std::lock_guard lock(mu_);
    ++shown;
    windowCalls.push_back("show");
  }
  void Minimise() override {
    std::lock_guard lock(mu_);
    windowCalls.push_back("minimise");
    if (window) window->minimised = true;
  }
  void Unminimise() override {}
  void Maximise() override {
    std::lock_guard lock(mu_);
    windowCalls.push_back("maximise");
    if (window) window->maximised = true;
  }
  void ToggleMaximise() override {
    std::lock_guard lock(mu_);
    windowCalls.push_back("toggle-maximise");
  }
  void StartDrag() override {
    std::lock_guard lock(mu_);
    windowCalls.push_back("drag");
  }
  // A simulated window whose position calls are shifted by `origin`, as
  // some window systems' are: SetPosition(x, y) reads back as x + origin.
  void SetPosition(int x, int y) override {
    std::lock_guard lock(mu_);
    windowCalls.push_back("position " + std::to_string(x) + "," + std::to_string(y));
    if (window) {
      window->x = x + originX;
      window->y = y + originY;
    }
  }
  void SetSize(int width, int height) override {
    std::lock_guard lock(mu_);
    windowCalls.push_back("size " + std::to_string(width) + "x" + std::to_string(height));
    if (window) {
      window->width = width;
      window->height = height;
    }
  }
  std::optional<shell::WindowGeometry> Geometry() const override {
    std::lock_guard lock(mu_);
    return window;
  }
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
  Result<std::string> SelectDirectory(const Context&, const std::string& title,
                                      const shell::FolderCheck&) override {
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
  std::optional<shell::WindowGeometry> window;  // nullopt: no window of its own
  int originX = 0;
  int originY = 0;
  std::vector<std::string> windowCalls;
  bool quit = false;
  std::vector<std::string> opened;
  std::vector<std::filesystem::path> openedFolders;
  std::vector<std::string> dialogTitles;
  std::function<Result<std::string>()> chooseFolder;
  // Called with each event's name as it is sent, on the sending thread.
  std::function<void(std::string_view)> onEvent;

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Event> events_;
};

}  // namespace herald::testing
