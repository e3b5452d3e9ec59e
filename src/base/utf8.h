// UTF-8 decoding and encoding.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace herald::utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;

struct Decoded {
  char32_t rune;     // kReplacement for a malformed sequence
  std::size_t size;  // bytes consumed, at least 1
  bool valid;
};

// Decodes the character that starts at s[pos] (pos < s.size()). Overlong
// forms, surrogates and values above U+10FFFF are malformed and consume one byte.
Decoded DecodeAt(std::string_view s, std::size_t pos);
void Append(std::string& out, char32_t rune);

}  // namespace herald::utf8
