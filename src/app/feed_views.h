// What the application keeps of the community feeds and hands to the
// interface: the last status, leaderboard and changelog, each with whether
// good data exists and when it was fetched.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "base/time.h"
#include "telemetry/telemetry.h"

namespace herald::app {

// The last result of one feed. It becomes available with the first good
// fetch and stays so (showing the last good data) through later failures,
// until the feed's address disappears from the configuration.
template <class T>
struct TelemetrySnapshot {
  T data;
  bool available = false;
  std::string message;
  Time fetched{};

  // Takes the outcome of a fetch.
  void Store(Result<T> outcome, Time now) {
    if (outcome) {
      *this = {std::move(*outcome), true, "", now};
    } else if (Is(outcome.error(), telemetry::ErrNotConfigured)) {
      *this = {T{}, false, "Not published", Time{}};
    } else if (!available) {
      message = "Unavailable";
    }
  }
};

// A snapshot as the interface receives it; fetchedAt is "" before any fetch.
template <class T>
struct TelemetryViewOf {
  T data;
  bool available = false;
  std::string message;
  std::string fetchedAt;

  static TelemetryViewOf Of(const TelemetrySnapshot<T>& s) {
    return {s.data, s.available, s.message, FormatTime(s.fetched)};
  }
};
using TelemetryView = TelemetryViewOf<telemetry::ServerStatus>;
using LeaderboardView = TelemetryViewOf<telemetry::Leaderboard>;

nlohmann::ordered_json ToJSON(const TelemetryView& v);
nlohmann::ordered_json ToJSON(const LeaderboardView& v);

struct ChangelogView {
  std::string Markdown;
  std::string Source;  // "remote", "cache" or "none"
  std::string FetchedAt;
  std::string Message;  // "Changelog unavailable" or ""
};
nlohmann::ordered_json ToJSON(const ChangelogView& v);

// The last changelog answer and when it was stored (nullopt before the first).
struct ChangelogSnapshot {
  ChangelogView view;
  std::optional<std::chrono::steady_clock::time_point> at;
};

}  // namespace herald::app
