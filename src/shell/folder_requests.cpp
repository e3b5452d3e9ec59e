#include "shell/folder_requests.h"

#include "crypto/random.h"

namespace herald::shell {

Result<std::string> FolderRequests::Ask(const Context& ctx, const std::string& title,
                                        std::function<Status(const std::string&)> check) {
  if (!pagesConnected_()) {
    return Error("no launcher page is open to choose a folder in; open the launcher and try again");
  }
  const std::string id = crypto::RandomHex(16);
  std::uint64_t mine = 0;
  {
    std::lock_guard lock(mu_);
    if (closed_) return Error("the launcher is closing");
    openID_ = id;
    answer_.reset();
    check_ = std::move(check);
    mine = ++generation_;
  }
  cv_.notify_all();  // a request still waiting is superseded
  emit_(kSelectDirectoryEvent, {{"requestId", id}, {"title", title}, {"example", example_}});

  const auto deadline = std::chrono::steady_clock::now() + timeout_;
  Result<std::string> result = std::string();
  {
    std::unique_lock lock(mu_);
    // Wakes on an answer or a newer request, and now and then to notice ctx.
    while (generation_ == mine && !answer_) {
      if (ctx.Done()) {
        result = std::unexpected(ctx.Err().value_or(Error(ErrCanceled)));
        break;
      }
      if (std::chrono::steady_clock::now() >= deadline) break;  // unanswered: cancelled
      cv_.wait_for(lock, std::chrono::milliseconds(200));
    }
    // Superseded (the newer request owns the page) or closed.
    if (generation_ != mine) return std::string();
    if (answer_ && result) result = *answer_;
    openID_.clear();
    answer_.reset();
    check_ = nullptr;
  }
  emit_(kDialogClosedEvent, {{"requestId", id}});
  return result;
}

Status FolderRequests::Answer(const std::string& requestID, const std::string& path) {
  std::function<Status(const std::string&)> check;
  {
    std::lock_guard lock(mu_);
    if (openID_.empty() || requestID != openID_ || answer_) {
      return Error("no such folder request is open");
    }
    check = check_;
  }
  // Judged without the lock: the check reads the folder, which may be slow.
  if (!path.empty() && check) HERALD_TRY(check(path));
  {
    std::lock_guard lock(mu_);
    if (openID_.empty() || requestID != openID_ || answer_) {
      return Error("no such folder request is open");
    }
    answer_ = path;
  }
  cv_.notify_all();
  return Ok();
}

void FolderRequests::Close() {
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    openID_.clear();
    ++generation_;
  }
  cv_.notify_all();
}

}  // namespace herald::shell
