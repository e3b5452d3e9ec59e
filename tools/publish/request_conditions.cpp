/*
 * Evaluates the validators and ranges of a file answer. FileEntityTag builds the tag that
 * NoneMatchNames and SelectRange compare against. NoneMatchNames scans an If-None-Match list for
 * that tag. SelectRange parses a single byte range, ignores it unless If-Range is absent or equal
 * to the tag, and clamps it to the file. decimal is the digit parser used for both ends of a
 * range.
 */
#include "publish/request_conditions.h"

#include <algorithm>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include "base/strings.h"

namespace herald::publish {
namespace {

// A decimal number; values past 64 bits saturate, which keeps their meaning
// for a range ("beyond any file"). Nullopt unless `text` is digits only.
std::optional<std::uint64_t> decimal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // The guard saturates before multiplying. For "18446744073709551616" (2^64), the last step has
    // value 1844674407370955161 and (kMax-6)/10 = 1844674407370955160, so the result is kMax. For
    // "...615" the two are equal, giving exactly kMax.
    value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
  }
  return value;
}

}  // namespace

std::string FileEntityTag(std::uint64_t size, std::int64_t mtimeNs) {
  // The cast keeps a pre-1970 time from printing a minus sign. For example, size 255 and mtime
  // 4096 give "\"ff-1000\"".
  return fmt::format("\"{:x}-{:x}\"", size, static_cast<std::uint64_t>(mtimeNs));
}

bool NoneMatchNames(std::string_view ifNoneMatch, std::string_view etag) {
  std::string_view rest = TrimSpace(ifNoneMatch);
  if (rest == "*") return true;
  while (true) {
    while (!rest.empty() && (rest.front() == ',' || rest.front() == ' ' || rest.front() == '\t')) {
      rest.remove_prefix(1);
    }
    // Only the list entry loses "W/". `etag` is compared as given, quotes included.
    if (rest.starts_with("W/")) rest.remove_prefix(2);
    // This covers both the end of the list after trailing commas and an entry without an opening
    // quote; either way the answer is no match.
    if (rest.empty() || rest.front() != '"') return false;
    // A tag runs to the next quote. Backslash escapes are not interpreted.
    const auto close = rest.find('"', 1);
    if (close == std::string_view::npos) return false;
    if (rest.substr(0, close + 1) == etag) return true;
    rest.remove_prefix(close + 1);
  }
}

RangeSelection SelectRange(std::string_view range, std::string_view ifRange, std::string_view etag,
                           std::uint64_t size) {
  using Kind = RangeSelection::Kind;
  const RangeSelection whole{};
  range = TrimSpace(range);
  ifRange = TrimSpace(ifRange);
  // A differing If-Range ignores the Range header entirely and serves the whole file rather than
  // refusing.
  if (range.empty() || (!ifRange.empty() && ifRange != etag)) return whole;

  const auto eq = range.find('=');
  if (eq == std::string_view::npos || !EqualFoldASCII(TrimSpace(range.substr(0, eq)), "bytes")) {
    return whole;
  }
  const std::string_view byteRange = TrimSpace(range.substr(eq + 1));
  const auto dash = byteRange.find('-');
  if (dash == std::string_view::npos || byteRange.find(',') != std::string_view::npos) return whole;
  const std::string_view firstText = TrimSpace(byteRange.substr(0, dash));
  const std::string_view lastText = TrimSpace(byteRange.substr(dash + 1));

  if (firstText.empty()) {  // the last n bytes
    const auto n = decimal(lastText);
    if (!n) return whole;
    if (*n == 0 || size == 0) return {.kind = Kind::kUnsatisfiable};
    // For a 100-byte file, "bytes=-30" gives 70..99 and "bytes=-500" gives 0..99.
    return {.kind = Kind::kPart, .first = size - std::min(*n, size), .last = size - 1};
  }
  const auto first = decimal(firstText);
  // An open end becomes kMax and is cut below. "bytes=10-" on a 100-byte file gives 10..99.
  const auto last = lastText.empty() ? std::optional(std::numeric_limits<std::uint64_t>::max())
                                     : decimal(lastText);
  // A reversed range such as "bytes=9-3" is treated as malformed, so the whole file is served, not
  // a 416.
  if (!first || !last || *last < *first) return whole;
  // For an empty file any start is at least the size, so the size - 1 below never underflows.
  if (*first >= size) return {.kind = Kind::kUnsatisfiable};
  return {.kind = Kind::kPart, .first = *first, .last = std::min(*last, size - 1)};
}

}  // namespace herald::publish
