// Parsing the Content-Range header of a 206 answer.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/result.h"

namespace herald::download {

inline const Sentinel ErrInvalidContentRange{"invalid content-range"};

struct ContentRange {
  std::int64_t start = 0;
  // The complete length; absent when the header states "*" or nothing.
  std::optional<std::int64_t> total;
};

// Reads "bytes <start>-<end>/<total>": the value must begin with "bytes ",
// the text before the first "/" holds the range, and the text before its
// first "-" is the start. The total after "/" is a decimal number unless it
// is "*" or absent (no "/", or nothing after it). Numbers are plain decimal digits that fit 64
// bits; the end of the range is not read. Fails with ErrInvalidContentRange.
Result<ContentRange> ParseContentRange(std::string_view value);

}  // namespace herald::download
