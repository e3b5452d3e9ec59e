/*
 * Text helpers that read strings as UTF-8 through utf8::DecodeAt and utf8::Append. They cover
 * trimming white space, ASCII case folding, substring replacement, Go-style quoting, hex encoding,
 * and converting paths to and from UTF-8 text. In trimming and quoting, a byte that does not start
 * a valid sequence is handled on its own: it stops the trim or becomes a \x escape. The path
 * helpers catch the exception a strict conversion throws and retry with each bad sequence replaced
 * by U+FFFD.
 */
#include "base/strings.h"

#include <fmt/format.h>

#include "base/utf8.h"

namespace herald {
namespace {

// The ASCII controls tab through carriage return, the space, next line, the no-break spaces, the
// Unicode space separators and the line and paragraph separators; the default case covers the run
// U+2000 to U+200A.
bool isSpaceRune(char32_t r) {
  switch (r) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

// Characters Go's %q prints as they are: graphic characters and the ASCII space.
bool isPrintableRune(char32_t r) {
  // C0 controls and DEL fail first, so the next test can accept every other ASCII character.
  if (r < 0x20 || r == 0x7F) return false;
  if (r < 0x7F) return true;
  // U+0080 to U+00A0 (C1 controls and the no-break space) and the soft hyphen are not printable.
  if (r <= 0xA0 || r == 0xAD) return false;
  // Unicode spaces other than the ASCII one, format and invisible characters, the private-use area
  // and everything from U+F0000 up count as not printable, so Quote escapes them.
  if ((r >= 0x2000 && r <= 0x200F) || (r >= 0x2028 && r <= 0x202F) ||
      (r >= 0x205F && r <= 0x206F) || r == 0x3000 || r == 0xFEFF || (r >= 0xFFF9 && r <= 0xFFFB) ||
      (r >= 0xE000 && r <= 0xF8FF) || r == 0x1680 || (r >= 0x600 && r <= 0x605) || r == 0x61C ||
      r == 0x6DD || r == 0x70F || r == 0x180E || (r >= 0xE0000 && r <= 0xE007F) || r >= 0xF0000) {
    return false;
  }
  return true;
}

}  // namespace

std::string_view TrimSpace(std::string_view s) {
  std::size_t start = 0;
  while (start < s.size()) {
    auto d = utf8::DecodeAt(s, start);
    // An invalid sequence stops the trim, so a stray byte at the front keeps everything after it.
    if (!d.valid || !isSpaceRune(d.rune)) break;
    start += d.size;
  }
  std::size_t end = s.size();
  while (end > start) {
    // Step back to the first byte of the last character.
    std::size_t lead = end - 1;
    while (lead > start && (static_cast<unsigned char>(s[lead]) & 0xC0) == 0x80) --lead;
    auto d = utf8::DecodeAt(s, lead);
    // If the decoded character does not end exactly at end, the tail is a stray or truncated
    // sequence, and trimming stops there.
    if (!d.valid || lead + d.size != end || !isSpaceRune(d.rune)) break;
    end = lead;
  }
  return s.substr(start, end - start);
}

std::string ToLowerASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool EqualFoldASCII(std::string_view a, std::string_view b) {
  // Lowering keeps the length, so strings of different sizes can never match and are refused
  // before any copy is made.
  return a.size() == b.size() && ToLowerASCII(a) == ToLowerASCII(b);
}

std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t pos = 0;
  while (true) {
    std::size_t hit = s.find(from, pos);
    // With an empty `from`, find would match at pos forever; breaking here returns s unchanged
    // instead.
    if (hit == std::string_view::npos || from.empty()) break;
    out.append(s.substr(pos, hit - pos));
    out.append(to);
    pos = hit + from.size();
  }
  out.append(s.substr(pos));
  return out;
}

std::string Quote(std::string_view s) {
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size();) {
    auto d = utf8::DecodeAt(s, i);
    if (!d.valid) {
      // Each invalid byte is escaped alone and decoding resumes at the next byte, so "\xff" in the
      // input prints as \xff.
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(s[i]));
      i += 1;
      continue;
    }
    const char32_t r = d.rune;
    switch (r) {
      case '\a':
        out += "\\a";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\v':
        out += "\\v";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      default:
        if (isPrintableRune(r)) {
          // Copies the original bytes of the character rather than re-encoding the rune.
          out.append(s.substr(i, d.size));
        } else if (r < 0x20 || r == 0x7F) {
          // Reached only by DEL and the C0 controls without a named escape, e.g. 0x01 prints as
          // \x01.
          out += fmt::format("\\x{:02x}", static_cast<unsigned>(r));
        } else if (r < 0x10000) {
          out += fmt::format("\\u{:04x}", static_cast<unsigned>(r));
        } else {
          // Runes above the basic plane, e.g. U+F0000 prints as \U000f0000.
          out += fmt::format("\\U{:08x}", static_cast<unsigned>(r));
        }
    }
    i += d.size;
  }
  out += '"';
  return out;
}

// Where paths are UTF-16 (Windows), converting text that is not valid UTF-8
// or UTF-16 throws; such text converts with U+FFFD in place of each bad
// sequence instead, so no exception leaves these helpers.
std::string PathText(const std::filesystem::path& p) {
  try {
    auto u8 = p.u8string();
    return std::string(u8.begin(), u8.end());
  } catch (const std::exception&) {
    const auto& native = p.native();
    // With narrow native paths the bytes are returned as they are, unchecked.
    if constexpr (sizeof(native[0]) == 1) {
      return std::string(native.begin(), native.end());
    } else {
      std::string out;
      for (std::size_t i = 0; i < native.size(); ++i) {
        auto unit = static_cast<char32_t>(native[i]);
        // A high surrogate followed by a low one forms one character: D83D DE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = U+1F600.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < native.size()) {
          const auto low = static_cast<char32_t>(native[i + 1]);
          if (low >= 0xDC00 && low <= 0xDFFF) {
            utf8::Append(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
            ++i;
            continue;
          }
        }
        // An unpaired surrogate cannot be encoded in UTF-8 and becomes U+FFFD; any other unit is
        // copied as its code point.
        utf8::Append(out, unit >= 0xD800 && unit <= 0xDFFF ? utf8::kReplacement : unit);
      }
      return out;
    }
  }
}

std::filesystem::path PathFromText(std::string_view text) {
  try {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
  } catch (const std::exception&) {
    std::string valid;
    for (std::size_t i = 0; i < text.size();) {
      auto d = utf8::DecodeAt(text, i);
      // Each invalid sequence becomes U+FFFD, so the second conversion sees only valid UTF-8.
      utf8::Append(valid, d.valid ? d.rune : utf8::kReplacement);
      i += d.size;
    }
    return std::filesystem::path(std::u8string(valid.begin(), valid.end()));
  }
}

std::filesystem::path CleanPath(const std::filesystem::path& p) {
  std::filesystem::path clean = p.lexically_normal();
  // "/a/b/" normalizes to "/a/b/" with an empty filename, and parent_path drops the separator; "/"
  // has no relative path and stays.
  if (!clean.has_filename() && clean.has_relative_path()) clean = clean.parent_path();
  return clean;
}

std::string HexLower(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    // High nibble first, so byte 0xAB gives "ab".
    out += kDigits[b >> 4];
    out += kDigits[b & 0xF];
  }
  return out;
}

}  // namespace herald
