// Standard Base64 (RFC 4648 alphabet with "=" padding).
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace herald::crypto {

std::string Base64Encode(std::string_view bytes);
// Strict standard decoding; line breaks (CR, LF) inside the text are ignored,
// any other character outside the alphabet, wrong padding, or padding over
// bits that are not zero (a non-canonical text) is an error.
Result<std::string> Base64Decode(std::string_view text);

}  // namespace herald::crypto
