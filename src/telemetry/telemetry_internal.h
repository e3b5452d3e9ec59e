// Shared by the telemetry module's files.
#pragma once

#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "telemetry/telemetry.h"

namespace herald::telemetry::detail {

// The largest accepted document: 256 KiB.
inline constexpr std::int64_t kMaxBodyBytes = 262144;

// GETs `address` and parses its body as a JSON object. ErrNotConfigured for
// an empty address, ErrUnavailable for every other failure.
Result<nlohmann::ordered_json> Fetch(const Client& client, const Context& ctx,
                                     std::string_view address);

// Reads the documents as published (member names match without regard to
// letter case; a member of the wrong type fails, null leaves the zero value).
Result<ServerStatus> DecodeStatus(const nlohmann::ordered_json& doc);
Result<Leaderboard> DecodeLeaderboard(const nlohmann::ordered_json& doc);

// The shown form of each field: sanitised, cut and clamped.
ServerStatus Normalize(ServerStatus s);
Gladiator Normalize(Gladiator g);

}  // namespace herald::telemetry::detail
