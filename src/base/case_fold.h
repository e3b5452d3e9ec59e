// Unicode simple case folding: one character to one character, for comparing
// text without regard to letter case.
#pragma once

namespace herald {

// The simple case folding of `rune` (Unicode's CaseFolding statuses C and S);
// characters without one fold to themselves.
char32_t SimpleFold(char32_t rune);

}  // namespace herald
