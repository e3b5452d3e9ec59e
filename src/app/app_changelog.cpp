// The patch notes: a ten-minute memory of the last answer over the
// changelog fetcher and its cache file.
#include "app/app.h"
#include "chronicles/chronicles.h"

namespace herald::app {
namespace {

using namespace std::chrono_literals;

// A remembered answer is served for ten minutes (600 s) before GetChangelog fetches again.
constexpr auto kChangelogMemory = 600s;

}  // namespace

nlohmann::ordered_json ToJSON(const ChangelogView& v) {
  return {{"markdown", v.Markdown},
          {"source", v.Source},
          {"fetchedAt", v.FetchedAt},
          {"message", v.Message}};
}

ChangelogView App::GetChangelog() { return changelogFetch(false); }

ChangelogView App::RefreshChangelog() { return changelogFetch(true); }

ChangelogView App::changelogFetch(bool forced) {
  if (!forced) {
    std::shared_lock lock(telemetryMu_);
    // An empty stamp means nothing was fetched yet. An answer stored 599 s ago is returned as is,
    // and one stored 600 s ago is fetched again.
    if (changelog_.at && std::chrono::steady_clock::now() - *changelog_.at < kChangelogMemory) {
      return changelog_.view;
    }
  }
  chronicles::Fetcher fetcher;
  fetcher.URL = getMergedConfig().Links.ChangelogURL;
  fetcher.CacheDir = profileDir_ / "chronicles";
  // The shared lock is released before this fetch, so two calls may both fetch and the later store
  // wins. rootCtx_ lets the destructor cancel it.
  chronicles::Fetched fetched = chronicles::Fetch(fetcher, rootCtx_);

  ChangelogView view;
  view.Markdown = std::move(fetched.result.Markdown);
  view.Source = fetched.result.Source;
  view.FetchedAt = FormatTime(fetched.result.FetchedAt);
  if (view.FetchedAt.empty()) view.FetchedAt = FormatTime(fetched.result.CachedAt);
  // An error that still produced a cached copy keeps its markdown with no message.
  if (fetched.err && view.Source == "none") view.Message = "Changelog unavailable";

  std::unique_lock lock(telemetryMu_);
  // A failed answer is stamped too, so it is also remembered for ten minutes.
  changelog_ = {view, std::chrono::steady_clock::now()};
  return view;
}

}  // namespace herald::app
