/*
 * Folds letter case one character at a time: ASCII by arithmetic, other characters by binary
 * search in a generated table sorted by source character.
 */
#include "base/case_fold.h"

#include <algorithm>
#include <iterator>

#include "base/utf8.h"

namespace herald {
namespace {

struct Folding {
  char32_t from;
  char32_t to;
};

constexpr Folding kFoldings[] = {
#include "base/case_fold_table.inc"
};

}  // namespace

char32_t SimpleFold(char32_t rune) {
  if (rune < 0x80) return rune >= 'A' && rune <= 'Z' ? rune + 32 : rune;
  // lower_bound needs kFoldings sorted by `from`; a miss returns the character unchanged.
  const auto* it = std::lower_bound(std::begin(kFoldings), std::end(kFoldings), rune,
                                    [](const Folding& f, char32_t r) { return f.from < r; });
  return it != std::end(kFoldings) && it->from == rune ? it->to : rune;
}

std::string FoldCase(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const utf8::Decoded d = utf8::DecodeAt(text, pos);
    if (d.valid) {
      utf8::Append(out, SimpleFold(d.rune));
    } else {
      // Invalid input keeps the byte at pos instead of a folded character.
      out += text[pos];
    }
    pos += d.size;
  }
  return out;
}

}  // namespace herald
