// The latest-release document: the signed metadata of the newest launcher
// build, its JSON form and its validation rules.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "selfupdate/release_layout.h"

namespace herald::selfupdate {

struct Latest {
  std::int64_t SchemaVersion = 0;  // "schemaVersion": must be 1
  std::string Version;             // "version": as published, e.g. "v1.2.5" or "1.3.0-rc.1"
  std::string URL;                 // "url": the pinned download address of the program
  std::string SHA256;              // "sha256": 64 lowercase hex digits
  std::int64_t Size = 0;           // "size": bytes, 1 to 200 MiB
  // "publishedAt": RFC 3339 text as published (checked when decoded); empty
  // stands for the zero instant.
  std::string PublishedAt;
  std::string Notes;  // "notes": sanitised and cut to 200 characters by Validate
};

inline constexpr std::int64_t kMaxExecutableSize = 209715200;  // 200 MiB
inline constexpr int kMaxNotesChars = 200;

// Decodes a document. Member names match without regard to letter case,
// unknown members and null values are ignored. Errors describe the first
// member of the wrong type, a publishedAt that is not RFC 3339, or the JSON
// syntax error.
herald::Result<Latest> DecodeLatest(std::string_view json);
herald::Result<Latest> LatestFromJSON(const nlohmann::ordered_json& object);
// The record as a JSON object with the members in field order; an empty
// PublishedAt is written as "0001-01-01T00:00:00Z".
nlohmann::ordered_json ToJSON(const Latest& latest);

// Checks every field (errors wrap ErrVerification, see validate.cpp) and
// replaces Notes with its sanitised form.
Status Validate(Latest& latest);
// The same rules for the publication of either build (Validate checks the
// one this program is).
Status ValidateFor(Latest& latest, layout::Target target);

}  // namespace herald::selfupdate
