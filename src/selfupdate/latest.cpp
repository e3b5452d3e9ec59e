// The JSON form of the latest-release document.
#include "selfupdate/latest.h"

#include <fmt/format.h>

#include "base/json_lenient.h"
#include "base/json_parse.h"
#include "base/rfc3339.h"

namespace herald::selfupdate {
namespace {

using nlohmann::ordered_json;

constexpr std::string_view kZeroInstant = "0001-01-01T00:00:00Z";

Error typeError(std::string_view name, std::string_view want, const ordered_json& got) {
  return Error(fmt::format("{}: expected {}, got {}", name, want, got.type_name()));
}

// The member, or nullptr when it is absent or null.
const ordered_json* member(const ordered_json& object, std::string_view name) {
  const ordered_json* v = FindMemberFold(object, name);
  return (v == nullptr || v->is_null()) ? nullptr : v;
}

Status readString(const ordered_json& object, std::string_view name, std::string& out) {
  const ordered_json* v = member(object, name);
  if (v == nullptr) return Ok();
  if (!v->is_string()) return typeError(name, "string", *v);
  out = v->get<std::string>();
  return Ok();
}

Status readInt64(const ordered_json& object, std::string_view name, std::int64_t& out) {
  const ordered_json* v = member(object, name);
  if (v == nullptr) return Ok();
  if (v->is_number_integer() && !v->is_number_unsigned()) {
    out = v->get<std::int64_t>();
    return Ok();
  }
  if (v->is_number_unsigned() && v->get<std::uint64_t>() <= INT64_MAX) {
    out = static_cast<std::int64_t>(v->get<std::uint64_t>());
    return Ok();
  }
  return typeError(name, "64-bit integer", *v);
}

}  // namespace

herald::Result<Latest> LatestFromJSON(const ordered_json& object) {
  if (!object.is_object()) return typeError("latest", "object", object);
  Latest l;
  HERALD_TRY(readInt64(object, "schemaVersion", l.SchemaVersion));
  HERALD_TRY(readString(object, "version", l.Version));
  HERALD_TRY(readString(object, "url", l.URL));
  HERALD_TRY(readString(object, "sha256", l.SHA256));
  HERALD_TRY(readInt64(object, "size", l.Size));
  HERALD_TRY(readString(object, "publishedAt", l.PublishedAt));
  if (!l.PublishedAt.empty()) HERALD_TRY(ParseRFC3339(l.PublishedAt));
  HERALD_TRY(readString(object, "notes", l.Notes));
  return l;
}

herald::Result<Latest> DecodeLatest(std::string_view json) {
  HERALD_ASSIGN_OR_RETURN(const ordered_json doc, ParseJSON(json));
  return LatestFromJSON(doc);
}

ordered_json ToJSON(const Latest& l) {
  ordered_json out = ordered_json::object();
  out["schemaVersion"] = l.SchemaVersion;
  out["version"] = l.Version;
  out["url"] = l.URL;
  out["sha256"] = l.SHA256;
  out["size"] = l.Size;
  out["publishedAt"] = l.PublishedAt.empty() ? std::string(kZeroInstant) : l.PublishedAt;
  out["notes"] = l.Notes;
  return out;
}

}  // namespace herald::selfupdate
