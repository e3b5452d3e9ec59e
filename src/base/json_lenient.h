// Lenient JSON reading: member names match record fields without regard to
// letter case (an exact match wins), and unknown members are ignored.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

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

}  // namespace herald
