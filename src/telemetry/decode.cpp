// Typed reading of the two documents. A member of the wrong type makes the
// document unreadable, as a member that is absent or null leaves the field at
// its zero value.
#include "base/json_lenient.h"
#include "base/rfc3339.h"
#include "telemetry/telemetry_internal.h"

namespace herald::telemetry::detail {
namespace {

using Json = nlohmann::ordered_json;

class Reader {
 public:
  explicit Reader(const Json& object) : object_(object) {}

  bool ok() const { return ok_; }

  void Text(std::string_view key, std::string& out) {
    if (const Json* v = member(key)) {
      if (v->is_string()) {
        out = v->get<std::string>();
      } else {
        ok_ = false;
      }
    }
  }

  void Integer(std::string_view key, std::int64_t& out) {
    if (const Json* v = member(key)) {
      if (v->is_number_unsigned()) {
        // Beyond every field's range; the clamp brings it down.
        const auto n = v->get<std::uint64_t>();
        out = n > std::uint64_t(INT64_MAX) ? INT64_MAX : std::int64_t(n);
      } else if (v->is_number_integer()) {
        out = v->get<std::int64_t>();
      } else {
        ok_ = false;
      }
    }
  }

  void Flag(std::string_view key, bool& out) {
    if (const Json* v = member(key)) {
      if (v->is_boolean()) {
        out = v->get<bool>();
      } else {
        ok_ = false;
      }
    }
  }

  void TextList(std::string_view key, std::vector<std::string>& out) {
    const Json* v = member(key);
    if (!v) return;
    if (!v->is_array()) {
      ok_ = false;
      return;
    }
    out.clear();
    for (const Json& item : *v) {
      if (item.is_string()) {
        out.push_back(item.get<std::string>());
      } else if (item.is_null()) {
        out.emplace_back();
      } else {
        ok_ = false;
      }
    }
  }

  // The array member, nullptr when absent or null; a non-array fails.
  const Json* Array(std::string_view key) {
    const Json* v = member(key);
    if (v && !v->is_array()) ok_ = false;
    return v && v->is_array() ? v : nullptr;
  }

 private:
  const Json* member(std::string_view key) {
    const Json* v = FindMemberFold(object_, key);
    return v && !v->is_null() ? v : nullptr;
  }

  const Json& object_;
  bool ok_ = true;
};

Result<Gladiator> decodeGladiator(const Json& row) {
  Gladiator g;
  if (row.is_null()) return g;
  if (!row.is_object()) return ErrUnavailable;
  Reader r(row);
  r.Integer("rank", g.Rank);
  r.Text("name", g.Name);
  r.TextList("classes", g.Classes);
  r.Text("classShort", g.ClassShort);
  r.Integer("level", g.Level);
  r.Integer("triumphScore", g.TriumphScore);
  r.Flag("isOnline", g.IsOnline);
  if (!r.ok()) return ErrUnavailable;
  return g;
}

}  // namespace

Result<ServerStatus> DecodeStatus(const Json& doc) {
  ServerStatus s;
  Reader r(doc);
  r.Text("server", s.Server);
  r.Text("status", s.Status);
  r.Integer("playersOnline", s.PlayersOnline);
  r.Text("uptime", s.Uptime);
  r.Integer("pingMs", s.PingMs);
  r.Text("announcement", s.Announcement);
  if (!r.ok()) return ErrUnavailable;
  return s;
}

Result<Leaderboard> DecodeLeaderboard(const Json& doc) {
  Leaderboard b;
  Reader r(doc);
  r.Text("lastUpdated", b.LastUpdated);
  // The date-time must be one, even though it is passed on as published.
  if (!b.LastUpdated.empty() && !ParseRFC3339(b.LastUpdated)) return ErrUnavailable;
  if (const Json* rows = r.Array("topGladiators")) {
    for (const Json& row : *rows) {
      HERALD_ASSIGN_OR_RETURN(Gladiator g, decodeGladiator(row));
      b.TopGladiators.push_back(std::move(g));
    }
  }
  if (!r.ok()) return ErrUnavailable;
  return b;
}

}  // namespace herald::telemetry::detail
