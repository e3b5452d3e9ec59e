// Typed reading of the two documents: a member of the wrong type makes the
// document unreadable, a member that is absent or null leaves its field at
// the zero value.
#include "base/json_lenient.h"
#include "base/rfc3339.h"
#include "telemetry/telemetry_internal.h"

namespace herald::telemetry::detail {
namespace {

using Json = nlohmann::ordered_json;

Result<Gladiator> decodeGladiator(const Json& row) {
  Gladiator g;
  if (row.is_null()) return g;
  if (!row.is_object()) return ErrUnavailable;
  if (!ReadMember(row, "rank", g.Rank) || !ReadMember(row, "name", g.Name) ||
      !ReadMember(row, "classes", g.Classes) || !ReadMember(row, "classShort", g.ClassShort) ||
      !ReadMember(row, "level", g.Level) || !ReadMember(row, "triumphScore", g.TriumphScore) ||
      !ReadMember(row, "isOnline", g.IsOnline)) {
    return ErrUnavailable;
  }
  return g;
}

}  // namespace

Result<ServerStatus> DecodeStatus(const Json& doc) {
  ServerStatus s;
  if (!ReadMember(doc, "server", s.Server) || !ReadMember(doc, "status", s.Status) ||
      !ReadMember(doc, "playersOnline", s.PlayersOnline) || !ReadMember(doc, "uptime", s.Uptime) ||
      !ReadMember(doc, "pingMs", s.PingMs) || !ReadMember(doc, "announcement", s.Announcement)) {
    return ErrUnavailable;
  }
  return s;
}

Result<Leaderboard> DecodeLeaderboard(const Json& doc) {
  Leaderboard b;
  if (!ReadMember(doc, "lastUpdated", b.LastUpdated)) return ErrUnavailable;
  // The date-time must be one, even though it is passed on as published.
  if (!b.LastUpdated.empty() && !ParseRFC3339(b.LastUpdated)) return ErrUnavailable;
  const Json* rows = FindMemberFold(doc, "topGladiators");
  if (rows == nullptr || rows->is_null()) return b;
  if (!rows->is_array()) return ErrUnavailable;
  for (const Json& row : *rows) {
    HERALD_ASSIGN_OR_RETURN(Gladiator g, decodeGladiator(row));
    b.TopGladiators.push_back(std::move(g));
  }
  return b;
}

}  // namespace herald::telemetry::detail
