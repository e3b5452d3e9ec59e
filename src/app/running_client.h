// A launched client as the interface sees it.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "base/time.h"

namespace herald::app {

struct RunningClient {
  std::int64_t PID = 0;
  std::string ProfileID;  // "" for an unassigned launch
  std::string Label;      // the profile's label, or "Unassigned"
  int BoxIndex = 0;       // 0 for the first box
  Time StartedAt{};
  bool Alive = true;
};

// Members pid, profileId, label, boxIndex, startedAt (UTC, whole seconds), alive.
nlohmann::ordered_json ToJSON(const RunningClient& client);

}  // namespace herald::app
