// Choosing a folder through the page, for shells without a dialog of their
// own (browser mode: the launcher may not even run on the machine that shows
// the page, so it cannot open a native dialog there).
//
//   shell -> page  event "dialog:selectDirectory"
//                  {"requestId": ID, "title": T, "example": a full path to hint with}
//   page -> shell  bound call AnswerSelectDirectory(ID, PATH)   ("" cancels);
//                  a path the request's check refuses fails the call with
//                  the refusal's sentence and the request stays open
//   shell -> page  event "dialog:closed" {"requestId": ID} when the request
//                  ends for any reason, so every open page closes its dialog
//
// One request is open at a time: a new request cancels the one before.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/context.h"
#include "base/result.h"

namespace herald::shell {

inline constexpr std::string_view kSelectDirectoryEvent = "dialog:selectDirectory";
inline constexpr std::string_view kDialogClosedEvent = "dialog:closed";

class FolderRequests {
 public:
  using EmitFunc = std::function<void(std::string_view, const nlohmann::ordered_json&)>;
  // `pagesConnected` tells whether any page listens for events: without one,
  // nobody could answer and a request fails at once.
  FolderRequests(EmitFunc emit, std::function<bool()> pagesConnected,
                 std::chrono::milliseconds timeout = std::chrono::minutes(10),
                 std::string example = {})
      : emit_(std::move(emit)),
        pagesConnected_(std::move(pagesConnected)),
        timeout_(timeout),
        example_(std::move(example)) {}

  // Sends the request and waits for the page's answer, `ctx` to end or the
  // timeout. The answer is the chosen path, "" when cancelled or superseded.
  // `check` (may be empty) judges each answered path before it is taken.
  Result<std::string> Ask(const Context& ctx, const std::string& title,
                          std::function<Status(const std::string&)> check = {});
  // Delivers the page's answer to the open request `requestID`: the check's
  // refusal, when it refuses the path, with the request left open.
  Status Answer(const std::string& requestID, const std::string& path);
  // Cancels the open request and refuses new ones (the shell is quitting).
  void Close();

 private:
  EmitFunc emit_;
  std::function<bool()> pagesConnected_;
  std::chrono::milliseconds timeout_;
  std::string example_;

  std::mutex mu_;
  std::condition_variable cv_;
  std::string openID_;                               // the open request; "" when none
  std::optional<std::string> answer_;                // the open request's answer
  std::function<Status(const std::string&)> check_;  // the open request's check
  std::uint64_t generation_ = 0;  // changes whenever a request opens or all close
  bool closed_ = false;
};

}  // namespace herald::shell
