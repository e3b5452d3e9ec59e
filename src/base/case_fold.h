// Unicode simple case folding: one character to one character, for comparing
// text without regard to letter case.
#pragma once

#include <string>
#include <string_view>

namespace herald {

// The simple case folding of `rune` (Unicode's CaseFolding statuses C and S);
// characters without one fold to themselves.
char32_t SimpleFold(char32_t rune);
// The text with every valid UTF-8 character folded by SimpleFold, so that
// two texts that differ only in letter case fold to the same bytes; malformed
// bytes are kept as they are.
std::string FoldCase(std::string_view text);

}  // namespace herald
