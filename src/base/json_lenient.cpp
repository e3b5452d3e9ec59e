/*
 * Reads typed members of outside JSON documents: each reader looks the name up ignoring ASCII
 * letter case, treats absent and null alike as nothing to read, and reports a wrong type with the
 * member name and the JSON type found.
 */
#include "base/json_lenient.h"

#include <fmt/format.h>

namespace herald {
namespace {

using nlohmann::ordered_json;

Error typeError(std::string_view name, std::string_view want, const ordered_json& got) {
  return Error(fmt::format("{}: expected {}, got {}", name, want, got.type_name()));
}

// The member, or nullptr when it is absent or null.
const ordered_json* member(const ordered_json& object, std::string_view name) {
  // FindMemberFold also yields nullptr for a non-object, so a non-object document reads as all
  // members absent.
  const ordered_json* v = FindMemberFold(object, name);
  return (v == nullptr || v->is_null()) ? nullptr : v;
}

}  // namespace

Status ReadMember(const ordered_json& object, std::string_view name, std::string& out) {
  const ordered_json* v = member(object, name);
  if (v == nullptr) return Ok();
  if (!v->is_string()) return typeError(name, "string", *v);
  out = v->get<std::string>();
  return Ok();
}

Status ReadMember(const ordered_json& object, std::string_view name, std::int64_t& out) {
  const ordered_json* v = member(object, name);
  if (v == nullptr) return Ok();
  // The library stores non-negative numbers as unsigned, so both kinds are accepted; e.g.
  // 9223372036854775808 is unsigned above INT64_MAX and refused, while -5 is signed.
  if (v->is_number_integer() && !v->is_number_unsigned()) {
    out = v->get<std::int64_t>();
    return Ok();
  }
  if (v->is_number_unsigned() && v->get<std::uint64_t>() <= INT64_MAX) {
    out = static_cast<std::int64_t>(v->get<std::uint64_t>());
    return Ok();
  }
  // A float such as 1.0 is refused.
  return typeError(name, "64-bit integer", *v);
}

Status ReadMember(const ordered_json& object, std::string_view name, bool& out) {
  const ordered_json* v = member(object, name);
  if (v == nullptr) return Ok();
  if (!v->is_boolean()) return typeError(name, "boolean", *v);
  out = v->get<bool>();
  return Ok();
}

Status ReadMember(const ordered_json& object, std::string_view name,
                  std::vector<std::string>& out) {
  const ordered_json* v = member(object, name);
  if (v == nullptr) return Ok();
  if (!v->is_array()) return typeError(name, "array", *v);
  // Items collect into a local vector so a bad item leaves `out` untouched.
  std::vector<std::string> items;
  for (const ordered_json& item : *v) {
    if (item.is_null()) {
      items.emplace_back();
    } else if (item.is_string()) {
      items.push_back(item.get<std::string>());
    } else {
      return typeError(name, "array of strings", item);
    }
  }
  out = std::move(items);
  return Ok();
}

}  // namespace herald
