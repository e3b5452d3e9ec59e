#include "logging/home_mask.h"

#include "base/strings.h"
#include "base/utf8.h"

namespace herald::logging {
namespace {

// Simple case folding for the scripts that appear in user names: ASCII,
// Latin-1, Latin Extended-A, Greek and Cyrillic. Other characters compare
// exactly.
char32_t fold(char32_t r) {
  if (r >= 'A' && r <= 'Z') return r + 32;
  if (r < 0x80) return r;
  if (r >= 0xC0 && r <= 0xDE && r != 0xD7) return r + 32;
  if (r == 0x178) return 0xFF;
  if (r >= 0x100 && r <= 0x17F && r != 0x130 && r != 0x131 && r != 0x138 && r != 0x149 &&
      r != 0x17F) {
    const bool evenUpper = (r <= 0x137) || (r >= 0x14A && r <= 0x177);
    const bool isUpper = evenUpper ? (r % 2 == 0) : (r % 2 == 1);
    return isUpper ? r + 1 : r;
  }
  if (r >= 0x391 && r <= 0x3A9 && r != 0x3A2) return r + 32;
  if (r >= 0x410 && r <= 0x42F) return r + 32;
  if (r >= 0x400 && r <= 0x40F) return r + 80;
  return r;
}

// The end of `needle` matched at text[pos] without regard to letter case,
// or npos.
std::size_t matchAt(std::string_view text, std::size_t pos, std::string_view needle) {
  std::size_t n = 0;
  while (n < needle.size()) {
    if (pos >= text.size()) return std::string_view::npos;
    const auto t = utf8::DecodeAt(text, pos);
    const auto w = utf8::DecodeAt(needle, n);
    const bool same = (t.valid && w.valid) ? fold(t.rune) == fold(w.rune)
                                           : text.substr(pos, t.size) == needle.substr(n, w.size);
    if (!same) return std::string_view::npos;
    pos += t.size;
    n += w.size;
  }
  return pos;
}

std::size_t runeCount(std::string_view s) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < s.size(); pos += utf8::DecodeAt(s, pos).size) ++count;
  return count;
}

}  // namespace

std::optional<HomeMask> HomeMask::For(std::string_view home) {
  if (runeCount(home) <= 3) return std::nullopt;
  return HomeMask(std::string(home), ReplaceAll(home, "\\", "/"));
}

std::string HomeMask::Apply(std::string_view text) const {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = matchAt(text, pos, asWritten_);
    if (end == std::string_view::npos) end = matchAt(text, pos, forwardSlashes_);
    if (end != std::string_view::npos) {
      out += kHomePlaceholder;
      pos = end;
      continue;
    }
    const std::size_t size = utf8::DecodeAt(text, pos).size;
    out.append(text.substr(pos, size));
    pos += size;
  }
  return out;
}

}  // namespace herald::logging
