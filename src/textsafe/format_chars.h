// The Unicode format characters (general category Cf).
#pragma once

namespace herald::textsafe {

// Whether `r` has the general category Cf in Unicode 16.0.
bool IsFormatRune(char32_t r);

}  // namespace herald::textsafe
