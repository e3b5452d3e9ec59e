// Lenient decoding of settings.json (private to the settings module).
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "settings/settings.h"

namespace herald::settings::detail {

// Parses the file's bytes (see ParseJSON) as a JSON object with its members
// in file order. Errors: "settings: invalid JSON:
// <parser message>" and "settings: settings.json is not a JSON object".
// Never throws.
Result<nlohmann::ordered_json> ParseObject(std::string_view bytes);

struct Decoded {
  Settings settings;  // not yet normalised
  bool degraded = false;
};

// Decodes the known members of `object` (exact names) over the defaults. A
// missing or null member keeps its default; one of the wrong type keeps its
// default and marks the result degraded. Unknown members are ignored.
Decoded DecodeSettings(const nlohmann::ordered_json& object);

}  // namespace herald::settings::detail
