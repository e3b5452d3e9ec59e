/*
 * Reads the release rules JSON. ParseReleaseRules parses without exceptions, requires a top-level
 * object and sends each known member to strings or removeEntries, which check types and fill
 * ReleaseRules. The first bad or unknown member stops parsing with a message naming it.
 * LoadReleaseRules reads the file, capped at 1 MiB, and hands its text to ParseReleaseRules.
 */
#include "publish/release_rules.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/file.h"

namespace herald::publish {
namespace {

using nlohmann::json;

// `member` is used only to name the key in messages. Empty strings are refused along with
// non-strings, so no pattern or hash is blank.
Result<std::vector<std::string>> strings(const json& value, std::string_view member) {
  if (!value.is_array())
    return Error(fmt::format("rules: \"{}\" must be an array of strings", member));
  std::vector<std::string> out;
  for (const json& item : value) {
    if (!item.is_string() || item.get_ref<const std::string&>().empty()) {
      return Error(fmt::format("rules: \"{}\" must hold non-empty strings", member));
    }
    out.push_back(item.get<std::string>());
  }
  return out;
}

Result<std::vector<manifest::RemoveEntry>> removeEntries(const json& value) {
  if (!value.is_array()) return Error("rules: \"remove\" must be an array of objects");
  std::vector<manifest::RemoveEntry> out;
  for (const json& item : value) {
    if (!item.is_object()) return Error("rules: \"remove\" must be an array of objects");
    manifest::RemoveEntry entry;
    // Keys may come in any order. A "path" that is not a string falls through to the last branch
    // and is reported with the unknown-key message. "sha256" may be absent, leaving the list
    // empty.
    for (const auto& [key, member] : item.items()) {
      if (key == "path" && member.is_string()) {
        entry.Path = member.get<std::string>();
      } else if (key == "sha256") {
        HERALD_ASSIGN_OR_RETURN(entry.SHA256, strings(member, "remove[].sha256"));
      } else {
        return Error(fmt::format(
            "rules: a \"remove\" entry has \"path\" (a string) and \"sha256\", not \"{}\"", key));
      }
    }
    // This also catches a "path" given as an empty string, not only a missing one.
    if (entry.Path.empty()) return Error("rules: a \"remove\" entry needs a \"path\"");
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace

Result<ReleaseRules> ParseReleaseRules(std::string_view text) {
  // With exceptions off, bad JSON comes back as a discarded value instead of throwing, and is
  // checked next.
  const json doc = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) return Error("rules: not valid JSON");
  if (!doc.is_object()) return Error("rules: the document must be a JSON object");
  ReleaseRules rules;
  // Members that are absent leave their vectors empty, matching the header's "every member is
  // optional".
  for (const auto& [key, value] : doc.items()) {
    if (key == "exclude") {
      HERALD_ASSIGN_OR_RETURN(rules.exclude, strings(value, key));
    } else if (key == "optional") {
      HERALD_ASSIGN_OR_RETURN(rules.optional, strings(value, key));
    } else if (key == "protected") {
      HERALD_ASSIGN_OR_RETURN(rules.protectedPatterns, strings(value, key));
    } else if (key == "remove") {
      HERALD_ASSIGN_OR_RETURN(rules.remove, removeEntries(value));
    } else {
      return Error(fmt::format(
          "rules: unknown member \"{}\" (known: exclude, optional, protected, remove)", key));
    }
  }
  return rules;
}

Result<ReleaseRules> LoadReleaseRules(const std::filesystem::path& path) {
  // 1 << 20 is 1,048,576 bytes.
  auto text = platform::ReadFileUpTo(path, 1 << 20);
  if (!text) return Error::Wrap("cannot read the rules", text.error());
  return ParseReleaseRules(*text);
}

}  // namespace herald::publish
