// The JSON form of the latest-release document.
#include "selfupdate/latest.h"

#include <fmt/format.h>

#include "base/json_lenient.h"
#include "base/json_parse.h"
#include "base/rfc3339.h"

namespace herald::selfupdate {
namespace {

using nlohmann::ordered_json;

// An empty PublishedAt is written as this instant. Decoding that output yields this text, not an
// empty string.
constexpr std::string_view kZeroInstant = "0001-01-01T00:00:00Z";

}  // namespace

// Members are read in field order, and the first failing ReadMember ends decoding. PublishedAt is
// only checked, not rewritten: the original text is kept, and an empty value skips the check.
herald::Result<Latest> LatestFromJSON(const ordered_json& object) {
  if (!object.is_object()) {
    return Error(fmt::format("latest: expected object, got {}", object.type_name()));
  }
  Latest l;
  HERALD_TRY(ReadMember(object, "schemaVersion", l.SchemaVersion));
  HERALD_TRY(ReadMember(object, "version", l.Version));
  HERALD_TRY(ReadMember(object, "url", l.URL));
  HERALD_TRY(ReadMember(object, "sha256", l.SHA256));
  HERALD_TRY(ReadMember(object, "size", l.Size));
  HERALD_TRY(ReadMember(object, "publishedAt", l.PublishedAt));
  if (!l.PublishedAt.empty()) HERALD_TRY(ParseRFC3339(l.PublishedAt));
  HERALD_TRY(ReadMember(object, "notes", l.Notes));
  return l;
}

// A JSON syntax error returns before any member is read.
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
