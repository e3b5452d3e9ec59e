/*
 * The feeds' public entry points: each one fetches its document through detail::Fetch, decodes it
 * and normalises it, and a failure at either of the first two steps ends the call. ToJSON writes
 * the results back with the member names the decoders read, in a fixed order.
 */
#include "telemetry/telemetry.h"

#include "telemetry/telemetry_internal.h"

namespace herald::telemetry {
namespace {

constexpr std::size_t kRowsConsidered = 10;
constexpr std::int64_t kFirstRank = 1, kLastRank = 10;

}  // namespace

Result<ServerStatus> FetchStatus(const Client& client, const Context& ctx) {
  HERALD_ASSIGN_OR_RETURN(auto doc, detail::Fetch(client, ctx, client.StatusURL));
  HERALD_ASSIGN_OR_RETURN(ServerStatus status, detail::DecodeStatus(doc));
  return detail::Normalize(std::move(status));
}

Result<Leaderboard> FetchLeaderboard(const Client& client, const Context& ctx) {
  HERALD_ASSIGN_OR_RETURN(auto doc, detail::Fetch(client, ctx, client.LeaderboardURL));
  HERALD_ASSIGN_OR_RETURN(Leaderboard board, detail::DecodeLeaderboard(doc));
  std::vector<Gladiator> kept;
  // Rows past the tenth are never considered, whatever rank they carry;
  // duplicate ranks are passed on as published.
  const std::size_t considered = std::min(board.TopGladiators.size(), kRowsConsidered);
  // Example: with 12 rows ranked 1 to 12, only indices 0 to 9 are looked at, so ranks 11 and 12
  // are never reached. A rank 0 at index 3 would leave nine rows.
  for (std::size_t i = 0; i < considered; ++i) {
    Gladiator& row = board.TopGladiators[i];
    // Ranks out of range drop the row instead of being clamped; Normalize leaves Rank as it is.
    if (row.Rank < kFirstRank || row.Rank > kLastRank) continue;
    kept.push_back(detail::Normalize(std::move(row)));
  }
  // The moved-from rows are discarded together with the vector they were in.
  board.TopGladiators = std::move(kept);
  return board;
}

nlohmann::ordered_json ToJSON(const ServerStatus& s) {
  return {{"server", s.Server}, {"status", s.Status}, {"playersOnline", s.PlayersOnline},
          {"uptime", s.Uptime}, {"pingMs", s.PingMs}, {"announcement", s.Announcement}};
}

nlohmann::ordered_json ToJSON(const Leaderboard& b) {
  auto rows = nlohmann::ordered_json::array();
  for (const Gladiator& g : b.TopGladiators) {
    rows.push_back({{"rank", g.Rank},
                    {"name", g.Name},
                    {"classes", g.Classes},
                    {"classShort", g.ClassShort},
                    {"level", g.Level},
                    {"triumphScore", g.TriumphScore},
                    {"isOnline", g.IsOnline}});
  }
  return {{"lastUpdated", b.LastUpdated}, {"topGladiators", std::move(rows)}};
}

}  // namespace herald::telemetry
