#include "base/utf8.h"
#include "textsafe/format_chars.h"
#include "textsafe/textsafe.h"

namespace herald::textsafe {
namespace {

bool isControlRune(char32_t r) { return r <= 0x1F || (r >= 0x7F && r <= 0x9F); }

// The characters that hide or reorder text even where a Unicode table might
// not list them as Cf, plus the line and paragraph separators.
bool isInvisibleRune(char32_t r) {
  return (r >= 0x200B && r <= 0x200F) || (r >= 0x2028 && r <= 0x202E) || r == 0x2060 ||
         (r >= 0x2066 && r <= 0x2069) || r == 0xFEFF;
}

std::string sanitize(std::string_view text, int limit) {
  std::string out;
  out.reserve(text.size());
  int kept = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const utf8::Decoded d = utf8::DecodeAt(text, pos);
    const std::size_t start = pos;
    pos += d.size;
    if (IsUnsafeRune(d.rune)) continue;
    if (limit > 0 && kept == limit) break;
    if (d.valid) {
      out.append(text.substr(start, d.size));
    } else {
      utf8::Append(out, utf8::kReplacement);
    }
    ++kept;
  }
  return out;
}

}  // namespace

bool IsUnsafeRune(char32_t r) {
  if (r == '\n' || r == '\t') return false;
  return isControlRune(r) || IsFormatRune(r) || isInvisibleRune(r);
}

std::string Sanitize(std::string_view text, int limit) { return sanitize(text, limit); }

std::string SanitizeMarkdown(std::string_view text) { return sanitize(text, 0); }

}  // namespace herald::textsafe
