/*
 * Masks a home directory in text by scanning it once from left to right. At each position it tries
 * the home as written, then the same home with backslashes turned into forward slashes, comparing
 * character by character after simple case folding; when neither matches, it copies one UTF-8
 * sequence and moves on. MaskUserHome builds a single mask from the system home on its first call
 * and reuses it for every later call.
 */
#include "logging/home_mask.h"

#include "base/case_fold.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "platform/paths.h"

namespace herald::logging {
namespace {

// The end of `needle` matched at text[pos] without regard to letter case,
// or npos.
std::size_t matchAt(std::string_view text, std::size_t pos, std::string_view needle) {
  std::size_t n = 0;
  while (n < needle.size()) {
    if (pos >= text.size()) return std::string_view::npos;
    const auto t = utf8::DecodeAt(text, pos);
    const auto w = utf8::DecodeAt(needle, n);
    // Two valid characters compare by their simple case fold, so a home "C:\Home" also matches
    // "c:\HOME"; if either sequence is invalid, the raw bytes of both spans are compared instead.
    const bool same = (t.valid && w.valid) ? SimpleFold(t.rune) == SimpleFold(w.rune)
                                           : text.substr(pos, t.size) == needle.substr(n, w.size);
    if (!same) return std::string_view::npos;
    // The text and the needle advance by their own sequence sizes, so a match may cover a
    // different number of bytes than the needle has.
    pos += t.size;
    n += w.size;
  }
  return pos;
}

std::size_t runeCount(std::string_view s) {
  std::size_t count = 0;
  // Counts decoded sequences rather than bytes, so a short root written with a multibyte letter is
  // still seen as short.
  for (std::size_t pos = 0; pos < s.size(); pos += utf8::DecodeAt(s, pos).size) ++count;
  return count;
}

}  // namespace

std::optional<HomeMask> HomeMask::For(std::string_view home) {
  // Example: "C:\" has 3 characters and gets no mask, while "C:\a" has 4 and gets one.
  if (runeCount(home) <= 3) return std::nullopt;
  return HomeMask(std::string(home), ReplaceAll(home, "\\", "/"));
}

std::string HomeMask::Apply(std::string_view text) const {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = matchAt(text, pos, asWritten_);
    // The forward-slash form is tried only when the form as written fails; for a home without
    // backslashes the two forms are the same.
    if (end == std::string_view::npos) end = matchAt(text, pos, forwardSlashes_);
    if (end != std::string_view::npos) {
      out += kHomePlaceholder;
      pos = end;
      continue;
    }
    // Copying a whole sequence at a time keeps a match from ever starting inside a multibyte
    // character.
    const std::size_t size = utf8::DecodeAt(text, pos).size;
    out.append(text.substr(pos, size));
    pos += size;
  }
  return out;
}

std::string MaskUserHome(std::string_view text) {
  // The static is initialised only once, so a home directory that changes later in the run is not
  // picked up.
  static const std::optional<HomeMask> mask = []() -> std::optional<HomeMask> {
    auto home = platform::HomeDir();
    if (!home) return std::nullopt;
    return HomeMask::For(PathText(*home));
  }();
  return mask ? mask->Apply(text) : std::string(text);
}

}  // namespace herald::logging
