#include "patch/fetch_step.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "net/http_client.h"
#include "patch/paths.h"
#include "platform/file.h"

namespace herald::patch {
namespace {

class payloadFetcher {
 public:
  payloadFetcher(applyRun& run, const download::Downloader& downloader,
                 const std::filesystem::path& cache, std::unordered_set<std::string>& unfetched)
      : run_(run), downloader_(downloader), cache_(cache), unfetched_(unfetched) {
    // Items that share a payload go to one worker, one after the other: the
    // second finds the first one's cache file instead of racing it.
    std::unordered_map<std::string, std::size_t> groupOf;
    const auto& items = run_.plan.ToFetch;
    for (std::size_t i = 0; i < items.size(); ++i) {
      auto [at, added] = groupOf.try_emplace(items[i].SHA256, groups_.size());
      if (added) groups_.emplace_back();
      groups_[at->second].push_back(i);
    }
    std::stable_sort(groups_.begin(), groups_.end(), [&](const auto& a, const auto& b) {
      return items[a.front()].Size > items[b.front()].Size;
    });
  }

  bool Run(int transfers) {
    const auto count = static_cast<std::size_t>(std::clamp(transfers, 1, kMostTransfers));
    const std::size_t workers = std::min(count, groups_.size());
    inFlight_.assign(workers, 0);
    std::vector<std::jthread> others;
    for (std::size_t w = 1; w < workers; ++w) others.emplace_back([this, w] { work(w); });
    if (workers > 0) work(0);
    others.clear();  // joins
    return !run_.ctx.Err();
  }

 private:
  void work(std::size_t slot) {
    for (;;) {
      const std::vector<std::size_t>* group = nullptr;
      {
        std::lock_guard lock(mu_);
        if (run_.ctx.Err() || next_ == groups_.size()) return;
        group = &groups_[next_++];
      }
      for (std::size_t index : *group) {
        if (run_.ctx.Err()) return;
        fetchOne(run_.plan.ToFetch[index], slot);
      }
    }
  }

  void fetchOne(const FetchItem& item, std::size_t slot) {
    const std::filesystem::path file = cacheFileOf(cache_, item.SHA256);
    auto cached = existingFileMatches(file, item.SHA256, item.Size);
    if (!cached || !cached->matches) {
      {
        std::lock_guard lock(mu_);
        if (unreachable_) return fail(item, *unreachable_);
      }
      Status fetched = downloader_.Fetch(
          run_.ctx, item.URL, file, item.SHA256, item.Size, [&](std::int64_t have, std::int64_t) {
            std::lock_guard lock(mu_);
            inFlight_[slot] = have;
            run_.send("downloading", item.Path, bytesDone(), run_.plan.TotalBytes);
          });
      if (!fetched) {
        // The ".part" file stays (the downloader drops one that failed its
        // check): the next patch resumes it with a range request.
        (void)platform::Remove(file);
        std::lock_guard lock(mu_);
        inFlight_[slot] = 0;
        if (Is(fetched.error(), net::ErrConnectionRefused) && !unreachable_) {
          unreachable_ = fetched.error();
        }
        return fail(item, fetched.error());
      }
    }
    std::lock_guard lock(mu_);
    inFlight_[slot] = 0;
    finished_ += item.Size;
    run_.send("downloading", item.Path, bytesDone(), run_.plan.TotalBytes);
  }

  // With mu_ held.
  void fail(const FetchItem& item, const Error& err) {
    run_.record(item.Path, err);
    unfetched_.insert(item.SHA256);
  }

  // With mu_ held: the bytes of finished payloads and of those under way.
  std::int64_t bytesDone() const {
    std::int64_t done = finished_;
    for (std::int64_t have : inFlight_) done += have;
    return done;
  }

  applyRun& run_;
  const download::Downloader& downloader_;
  const std::filesystem::path& cache_;
  std::unordered_set<std::string>& unfetched_;
  std::vector<std::vector<std::size_t>> groups_;  // indices of ToFetch, largest payload first

  // Guards everything below, the run's report and its event callback.
  std::mutex mu_;
  std::size_t next_ = 0;
  std::int64_t finished_ = 0;
  std::vector<std::int64_t> inFlight_;  // per worker, the bytes of its payload so far
  std::optional<Error> unreachable_;
};

}  // namespace

std::filesystem::path cacheFileOf(const std::filesystem::path& cache, std::string_view sha256) {
  return cache / std::string(sha256);
}

bool fetchPayloads(applyRun& run, const download::Downloader& downloader,
                   const std::filesystem::path& cache, int transfers,
                   std::unordered_set<std::string>& unfetched) {
  return payloadFetcher(run, downloader, cache, unfetched).Run(transfers);
}

}  // namespace herald::patch
