#include "base/case_fold.h"

#include <algorithm>
#include <iterator>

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
  const auto* it = std::lower_bound(std::begin(kFoldings), std::end(kFoldings), rune,
                                    [](const Folding& f, char32_t r) { return f.from < r; });
  return it != std::end(kFoldings) && it->from == rune ? it->to : rune;
}

}  // namespace herald
