/*
 * Reads and writes the list of started clients as a JSON object holding a "clients" array. Loading
 * is all or nothing: the file size is capped, the document must be an object with an array, and
 * every entry must pass decode, or the answer is an empty list. Saving writes each record under
 * the same member names that decode reads, so a saved list loads back as the same records.
 */
#include "app/client_records.h"

#include <nlohmann/json.hpp>

#include "base/json_parse.h"
#include "base/rfc3339.h"
#include "platform/atomic_file.h"
#include "platform/file.h"

namespace herald::app {
namespace {

using json = nlohmann::ordered_json;

// A file far larger than six records is not one this launcher wrote.
constexpr std::size_t kMaxFileSize = 64 * 1024;

// Answers nullopt unless the entry is an object with integer "pid" and "boxIndex" and string
// "startIdentity", "profileId", "label" and "startedAt"; extra members are ignored.
std::optional<ClientRecord> decode(const json& entry) {
  if (!entry.is_object()) return std::nullopt;
  auto text = [&](const char* name) -> std::optional<std::string> {
    auto it = entry.find(name);
    if (it == entry.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  auto pid = entry.find("pid");
  auto box = entry.find("boxIndex");
  auto start = text("startIdentity");
  auto profile = text("profileId");
  auto label = text("label");
  auto startedAt = text("startedAt");
  if (pid == entry.end() || !pid->is_number_integer() || box == entry.end() ||
      !box->is_number_integer() || !start || !profile || !label || !startedAt) {
    return std::nullopt;
  }
  // The timestamp must both parse as RFC 3339 and convert to a Time before the ranges are checked.
  auto stamp = ParseRFC3339(*startedAt);
  if (!stamp) return std::nullopt;
  auto time = ToTime(*stamp);
  // pid must be positive and boxIndex must lie in 0..64 inclusive: pid 0 is rejected, boxIndex 64
  // is kept, and 65 or -1 rejects the entry.
  if (!time || pid->get<std::int64_t>() <= 0 || box->get<std::int64_t>() < 0 ||
      box->get<std::int64_t>() > 64) {
    return std::nullopt;
  }
  return ClientRecord{.pid = pid->get<std::int64_t>(),
                      .startIdentity = *start,
                      .profileID = *profile,
                      .label = *label,
                      .boxIndex = box->get<int>(),
                      .startedAt = *time};
}

}  // namespace

std::vector<ClientRecord> LoadClientRecords(const std::filesystem::path& file) {
  auto bytes = platform::ReadFileUpTo(file, kMaxFileSize);
  // A read error, or more bytes than the cap, counts as no records, the same as a missing file.
  if (!bytes || bytes->size() > kMaxFileSize) return {};
  auto doc = ParseJSON(*bytes);
  if (!doc || !doc->is_object()) return {};
  auto clients = doc->find("clients");
  if (clients == doc->end() || !clients->is_array()) return {};
  std::vector<ClientRecord> out;
  for (const json& entry : *clients) {
    auto record = decode(entry);
    // One undecodable entry discards the whole list, including entries already decoded before it.
    if (!record) return {};
    out.push_back(std::move(*record));
  }
  return out;
}

Status SaveClientRecords(const std::filesystem::path& file,
                         const std::vector<ClientRecord>& records) {
  json clients = json::array();
  for (const ClientRecord& r : records) {
    clients.push_back({{"pid", r.pid},
                       {"startIdentity", r.startIdentity},
                       {"profileId", r.profileID},
                       {"label", r.label},
                       {"boxIndex", r.boxIndex},
                       {"startedAt", FormatRFC3339Nano(r.startedAt)}});
  }
  // Indented by two spaces; the replace handler substitutes invalid UTF-8 in labels or ids instead
  // of letting dump throw.
  const std::string text =
      json{{"clients", std::move(clients)}}.dump(2, ' ', false, json::error_handler_t::replace);
  return platform::WriteFileAtomic(file, text + "\n");
}

}  // namespace herald::app
