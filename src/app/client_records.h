// The game clients this user's launcher started, kept in "clients.json" of
// the per-user folder, so that a launcher started again while they run knows
// them: their boxes, their profiles and the six-client limit hold across a
// restart.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"
#include "base/time.h"

namespace herald::app {

inline constexpr std::string_view kClientRecordsFileName = "clients.json";

struct ClientRecord {
  std::int64_t pid = 0;
  // launch::ProcessStartIdentity of the process when it was started: a
  // record is only taken up again by the very same process, never by a
  // later one given the same pid.
  std::string startIdentity;
  std::string profileID;
  std::string label;
  int boxIndex = 0;
  Time startedAt{};
  bool operator==(const ClientRecord&) const = default;
};

// The records in `file`; none when it is missing. A damaged file (or one
// with a damaged entry) counts as no records: it is only a memory.
std::vector<ClientRecord> LoadClientRecords(const std::filesystem::path& file);

// Replaces `file` atomically (owner-only) with `records`.
Status SaveClientRecords(const std::filesystem::path& file,
                         const std::vector<ClientRecord>& records);

}  // namespace herald::app
