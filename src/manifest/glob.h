// Shell-style glob matching (private to the manifest module).
#pragma once

#include <string_view>

namespace herald::manifest::detail {

// Whether `name` matches `pattern`: "*" matches any run of characters other
// than "/", "?" one such character, "[...]" a character class ("[^...]"
// negated, "a-z" ranges) and "\" escapes the next character. Comparison is
// exact; callers lower both sides to ignore case. A malformed pattern (an
// unclosed or empty class, a trailing "\") matches nothing.
bool GlobMatch(std::string_view pattern, std::string_view name);

}  // namespace herald::manifest::detail
