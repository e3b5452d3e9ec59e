// The server status and leaderboard feeds: the snapshots, their refreshes,
// the background poller and the views handed to the interface.
#include <algorithm>

#include "app/app.h"
#include "base/strings.h"

namespace herald::app {
namespace {

using namespace std::chrono_literals;

// These defaults apply only when pollPeriods_ holds no positive value.
constexpr auto kStatusPeriod = 60s;
constexpr auto kLeaderboardPeriod = 300s;
// Bounds how long Shutdown waits for the poller.
constexpr auto kShutdownWait = 2s;

Time utcNow() { return std::chrono::system_clock::now(); }

}  // namespace

// The feed payload together with its availability, message and fetch time.
nlohmann::ordered_json ToJSON(const TelemetryView& v) {
  return {{"status", telemetry::ToJSON(v.data)},
          {"available", v.available},
          {"message", v.message},
          {"fetchedAt", v.fetchedAt}};
}

nlohmann::ordered_json ToJSON(const LeaderboardView& v) {
  return {{"leaderboard", telemetry::ToJSON(v.data)},
          {"available", v.available},
          {"message", v.message},
          {"fetchedAt", v.fetchedAt}};
}

// Built from the merged config on each refresh, so a changed URL is used on the next fetch.
telemetry::Client App::telemetryClient() {
  const config::Config cfg = getMergedConfig();
  telemetry::Client client;
  client.StatusURL = cfg.Server.StatusAPI;
  client.LeaderboardURL = cfg.Server.LeaderboardAPI;
  return client;
}

// The fetch runs without the lock; only storing its outcome and time holds telemetryMu_
// exclusively.
void App::refreshStatus(const Context& ctx) {
  auto fetched = telemetry::FetchStatus(telemetryClient(), ctx);
  {
    std::unique_lock lock(telemetryMu_);
    serverStatus_.Store(std::move(fetched), utcNow());
  }
  emitTelemetryUpdated();
}

void App::refreshLeaderboard(const Context& ctx) {
  auto fetched = telemetry::FetchLeaderboard(telemetryClient(), ctx);
  {
    std::unique_lock lock(telemetryMu_);
    leaderboard_.Store(std::move(fetched), utcNow());
  }
  emitTelemetryUpdated();
}

// Silent once Shutdown has set pollStopping_; telemetryEmit_, when set, replaces the interface
// event.
void App::emitTelemetryUpdated() {
  if (pollStopping_) return;
  if (telemetryEmit_) {
    telemetryEmit_();
    return;
  }
  emit("telemetry:updated");
}

// A shared lock lets readers proceed together while refreshes write exclusively.
TelemetryView App::GetServerStatus() {
  std::shared_lock lock(telemetryMu_);
  return TelemetryView::Of(serverStatus_);
}

LeaderboardView App::GetLeaderboard() {
  std::shared_lock lock(telemetryMu_);
  return LeaderboardView::Of(leaderboard_);
}

// Fetches synchronously on the caller's thread before returning the new view.
LeaderboardView App::RefreshLeaderboard() {
  refreshLeaderboard(rootCtx_);
  return GetLeaderboard();
}

// Compares the trimmed URLs with the last set seen; the exchange under its own mutex makes each
// change be acted on once. Only feeds whose URL changed are refetched.
void App::applyConfigTelemetry(const config::Config& cfg) {
  const TelemetryURLs now{std::string(TrimSpace(cfg.Server.StatusAPI)),
                          std::string(TrimSpace(cfg.Server.LeaderboardAPI)),
                          std::string(TrimSpace(cfg.Links.ChangelogURL))};
  TelemetryURLs before;
  {
    std::lock_guard lock(telemetryURLsMu_);
    before = std::exchange(lastTelemetryURLs_, now);
  }
  if (now.changelog != before.changelog) {
    // An answer from before (often "not published", asked before the first
    // configuration arrived) must not stand for ten minutes.
    std::unique_lock lock(telemetryMu_);
    // Clearing the time makes the next changelog read fetch again.
    changelog_.at.reset();
  }
  if (now.status != before.status) refreshStatus(rootCtx_);
  if (now.leaderboard != before.leaderboard) refreshLeaderboard(rootCtx_);
}

// A second call returns while pollCancel_ is set. One task serves three timers: status,
// leaderboard and update check; each first fires one period after start, not at once.
void App::startTelemetryPollers() {
  std::lock_guard lock(pollMu_);
  if (pollCancel_) return;
  auto [ctx, cancel] = Context::WithCancel(rootCtx_);
  pollCancel_ = cancel;
  auto done = std::make_shared<std::promise<void>>();
  pollDone_ = done->get_future().share();

  struct Timer {
    std::chrono::milliseconds period;
    std::function<void(const Context&)> tick;
    std::chrono::steady_clock::time_point next;
  };
  const auto start = std::chrono::steady_clock::now();
  const auto timer = [&](std::chrono::milliseconds period,
                         std::function<void(const Context&)> tick) {
    return Timer{period, std::move(tick), start + period};
  };
  std::vector<Timer> timers{
      timer(pollPeriods_.status.count() > 0 ? pollPeriods_.status : kStatusPeriod,
            [this](const Context& c) { refreshStatus(c); }),
      timer(pollPeriods_.leaderboard.count() > 0 ? pollPeriods_.leaderboard : kLeaderboardPeriod,
            [this](const Context& c) { refreshLeaderboard(c); }),
      timer(updatePollIntervalOrDefault(), [this](const Context&) { (void)CheckForUpdate(); }),
  };

  startTask([ctx, done, timers = std::move(timers)](const Context&) mutable {
    while (true) {
      // Sleeps until the earliest due timer; a false return from SleepFor means cancellation and
      // ends the loop.
      const auto due = std::ranges::min(timers, {}, &Timer::next).next;
      const auto wait =
          std::chrono::ceil<std::chrono::milliseconds>(due - std::chrono::steady_clock::now());
      // A timer already overdue gives a negative wait, clamped to zero.
      if (!ctx.SleepFor(std::max(wait, std::chrono::milliseconds(0)))) break;
      for (Timer& t : timers) {
        const auto now = std::chrono::steady_clock::now();
        // Timers not yet due are skipped, and so is every timer once the context is done.
        if (t.next > now || ctx.Done()) continue;
        // Example: with a 60s period due at 60s, a tick ending at 190s moves next to 120, 180,
        // then 240s, so it runs once more instead of catching up.
        t.tick(ctx);
        // A tick that took longer than its period does not cause a burst.
        while (t.next <= std::chrono::steady_clock::now()) t.next += t.period;
      }
    }
    // Resolves the future that Shutdown waits on.
    done->set_value();
  });
}

// Cancels the root context, silences telemetry events, cancels the poller and waits at most
// kShutdownWait for it; it returns after that wait even if the task has not finished.
void App::Shutdown() {
  BeginShutdown();
  pollStopping_ = true;
  CancelFunc cancel;
  std::optional<std::shared_future<void>> done;
  {
    std::lock_guard lock(pollMu_);
    cancel = pollCancel_;
    done = pollDone_;
  }
  if (cancel) cancel();
  if (done) done->wait_for(kShutdownWait);
}

}  // namespace herald::app
