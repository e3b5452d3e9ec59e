// The server's status and leaderboard feeds: two small JSON documents that
// the server project publishes. Every text is sanitised and cut and every
// number clamped, so whatever arrives can be shown as it is.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/context.h"
#include "base/error.h"
#include "base/result.h"
#include "net/http_client.h"

namespace herald::telemetry {

// The feed's address is empty: the server does not publish it.
inline const Sentinel ErrNotConfigured{"telemetry: not configured"};
// Every other failure; the cause is not kept.
inline const Sentinel ErrUnavailable{"Telemetry unavailable"};

struct ServerStatus {
  std::string Server;
  std::string Status;  // "online", "offline", "maintenance" or "unknown"
  std::int64_t PlayersOnline = 0;
  std::string Uptime;
  std::int64_t PingMs = 0;
  std::string Announcement;
};

struct Gladiator {
  std::int64_t Rank = 0;
  std::string Name;
  std::vector<std::string> Classes;
  std::string ClassShort;
  std::int64_t Level = 0;
  std::int64_t TriumphScore = 0;
  bool IsOnline = false;
};

struct Leaderboard {
  // As published (an RFC 3339 date-time), "" when the document has none.
  std::string LastUpdated;
  std::vector<Gladiator> TopGladiators;
};

nlohmann::ordered_json ToJSON(const ServerStatus& s);
nlohmann::ordered_json ToJSON(const Leaderboard& b);

struct Client {
  // Carries the requests; absent: a new client with the feed limits.
  std::shared_ptr<net::HttpClient> HTTPClient;
  std::string StatusURL;
  std::string LeaderboardURL;
};

// Fetches and normalises the status document. Fails with ErrNotConfigured
// for an empty address and with ErrUnavailable for anything else.
Result<ServerStatus> FetchStatus(const Client& client, const Context& ctx);
// Fetches the leaderboard and keeps its first ten rows whose rank is 1 to 10,
// normalised, in published order.
Result<Leaderboard> FetchLeaderboard(const Client& client, const Context& ctx);

}  // namespace herald::telemetry
