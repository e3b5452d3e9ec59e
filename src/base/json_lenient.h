// Lenient JSON reading: member names match record fields without regard to
// letter case (an exact match wins), and unknown members are ignored.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace herald {

// The member `name` of `object` (exact name first, then ignoring ASCII letter
// case), or nullptr when `object` is not an object or has no such member.
template <class Json>
const Json* FindMemberFold(const Json& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  if (auto it = object.find(name); it != object.end()) return &*it;
  for (auto it = object.begin(); it != object.end(); ++it) {
    const auto& key = it.key();
    if (key.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < key.size() && same; ++i) {
      auto a = static_cast<unsigned char>(key[i]);
      auto b = static_cast<unsigned char>(name[i]);
      if (a >= 'A' && a <= 'Z') a = static_cast<unsigned char>(a - 'A' + 'a');
      if (b >= 'A' && b <= 'Z') b = static_cast<unsigned char>(b - 'A' + 'a');
      same = a == b;
    }
    if (same) return &*it;
  }
  return nullptr;
}

// A whole JSON number as an int, clamped to int's range (the fields'
// own ranges apply later); nullopt for anything else, including a fraction
// or exponent form.
template <class Json>
std::optional<int> IntClamped(const Json& v) {
  constexpr auto kMax = std::numeric_limits<int>::max();
  constexpr auto kMin = std::numeric_limits<int>::min();
  if (v.is_number_unsigned()) {
    const auto n = v.template get<std::uint64_t>();
    return n > static_cast<std::uint64_t>(kMax) ? kMax : static_cast<int>(n);
  }
  if (v.is_number_integer()) {
    const auto n = v.template get<std::int64_t>();
    return n < kMin ? kMin : n > kMax ? kMax : static_cast<int>(n);
  }
  return std::nullopt;
}

// Typed members of a document from outside, read as published: a member
// that is absent or null leaves `out` unchanged; one of another type is an
// error "<name>: expected <type>, got <type>".
Status ReadMember(const nlohmann::ordered_json& object, std::string_view name, std::string& out);
// Any whole number that fits 64 signed bits.
Status ReadMember(const nlohmann::ordered_json& object, std::string_view name, std::int64_t& out);
Status ReadMember(const nlohmann::ordered_json& object, std::string_view name, bool& out);
// An array of texts; a null item reads as "".
Status ReadMember(const nlohmann::ordered_json& object, std::string_view name,
                  std::vector<std::string>& out);

}  // namespace herald
