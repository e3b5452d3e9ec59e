/*
 * Turns a hash record into JSON text and back. DecodeHashRecord parses the text and checks the
 * version, the root text and the entries array. It then passes each entry to decodeEntry, which
 * uses the small type checks above it to reject any missing or mistyped member. One bad or
 * repeated entry discards the whole document. EncodeHashRecord writes the same members in the
 * map's path order, so DecodeHashRecord can read its output back.
 */
#include "patch/hash_record_file.h"

#include <cstdint>
#include <limits>

#include <nlohmann/json.hpp>

#include "base/json_parse.h"

namespace herald::patch {
namespace {

using nlohmann::ordered_json;

// Unsigned JSON numbers pass only up to the int64 maximum, so 2^63 is refused instead of wrapping
// to a negative value; signed integers pass unchanged, and floats or other types give nullopt.
std::optional<std::int64_t> int64Of(const ordered_json& v) {
  if (v.is_number_unsigned()) {
    const auto n = v.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::nullopt;
    }
    return static_cast<std::int64_t>(n);
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  return std::nullopt;
}

// A negative device or file id is stored as a signed integer, so it fails here.
std::optional<std::uint64_t> uint64Of(const ordered_json& v) {
  if (!v.is_number_unsigned()) return std::nullopt;
  return v.get<std::uint64_t>();
}

// Only lowercase hex is accepted, so a single uppercase digit makes the whole record unusable.
bool isDigestHex(const ordered_json& v) {
  if (!v.is_string()) return false;
  const auto& s = v.get_ref<const std::string&>();
  if (s.size() != 64) return false;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// The member `name` of object `v`, or a null value when absent.
const ordered_json& member(const ordered_json& v, const char* name) {
  // Returning a static null by reference lets a missing member fail the type checks without
  // throwing.
  static const ordered_json kNull;
  auto it = v.find(name);
  return it == v.end() ? kNull : *it;
}

std::optional<std::pair<std::string, HashEntry>> decodeEntry(const ordered_json& v) {
  if (!v.is_object()) return std::nullopt;
  const auto& path = member(v, "path");
  const auto size = int64Of(member(v, "size"));
  const auto mtime = int64Of(member(v, "mtimeNs"));
  const auto ctime = int64Of(member(v, "ctimeNs"));
  const auto device = uint64Of(member(v, "device"));
  const auto fileId = uint64Of(member(v, "fileId"));
  const auto& sha = member(v, "sha256");
  if (!path.is_string() || path.get_ref<const std::string&>().empty() || !size || *size < 0 ||
      !mtime || !ctime || !device || !fileId || !isDigestHex(sha)) {
    return std::nullopt;
  }
  HashEntry entry;
  // Every entry is marked regular because the record holds only regular files, and a lookup
  // compares the whole stamp.
  entry.stamp = {*size, *mtime, *ctime, *device, *fileId, /*regular=*/true};
  entry.sha256 = sha.get<std::string>();
  return std::pair{path.get<std::string>(), std::move(entry)};
}

}  // namespace

std::optional<HashEntries> DecodeHashRecord(std::string_view text, std::string_view rootText) {
  auto doc = ParseJSON(text);
  if (!doc || !doc->is_object()) return std::nullopt;
  const auto version = int64Of(member(*doc, "version"));
  const auto& root = member(*doc, "root");
  const auto& entries = member(*doc, "entries");
  // A missing version is nullopt, which never equals kHashRecordVersion.
  if (version != kHashRecordVersion || !root.is_string() ||
      root.get_ref<const std::string&>() != rootText || !entries.is_array()) {
    return std::nullopt;
  }
  HashEntries out;
  for (const auto& v : entries) {
    auto entry = decodeEntry(v);
    // A repeated path fails the insert and rejects the document.
    if (!entry || !out.insert(std::move(*entry)).second) return std::nullopt;
  }
  return out;
}

std::string EncodeHashRecord(std::string_view rootText, const HashEntries& entries) {
  ordered_json list = ordered_json::array();
  for (const auto& [path, entry] : entries) {
    const auto& s = entry.stamp;
    list.push_back(ordered_json{{"path", path},
                                {"size", s.size},
                                {"mtimeNs", s.mtimeNs},
                                {"ctimeNs", s.ctimeNs},
                                {"device", s.device},
                                {"fileId", s.fileId},
                                {"sha256", entry.sha256}});
  }
  // ordered_json keeps insertion order, so version, root and entries come out in that order.
  ordered_json doc = {
      {"version", kHashRecordVersion}, {"root", std::string(rootText)}, {"entries", list}};
  // Invalid UTF-8 in a path (not expected: paths come from PathText) is
  // replaced rather than thrown on.
  return doc.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

}  // namespace herald::patch
