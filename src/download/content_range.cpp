/*
 * Parses the start and the optional complete length of a Content-Range value, failing with
 * ErrInvalidContentRange; decimal does the digits-only 64-bit conversion that both numbers go
 * through.
 */
#include "download/content_range.h"

#include <charconv>

namespace herald::download {
namespace {

std::optional<std::int64_t> decimal(std::string_view text) {
  // Checking for digits first matters because from_chars accepts a leading minus, so "-5" would
  // otherwise parse.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Digits that overflow int64 give result_out_of_range and fail.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

Result<ContentRange> ParseContentRange(std::string_view value) {
  constexpr std::string_view kUnit = "bytes ";
  if (!value.starts_with(kUnit)) return ErrInvalidContentRange;
  value.remove_prefix(kUnit.size());

  const auto slash = value.find('/');
  // With no slash, substr(0, npos) takes the whole rest as the range.
  const std::string_view range = value.substr(0, slash);
  const auto dash = range.find('-');
  if (dash == std::string_view::npos) return ErrInvalidContentRange;
  auto start = decimal(range.substr(0, dash));
  if (!start) return ErrInvalidContentRange;

  ContentRange out{.start = *start};
  if (slash != std::string_view::npos) {
    const std::string_view total = value.substr(slash + 1);
    if (!total.empty() && total != "*") {
      out.total = decimal(total);
      if (!out.total) return ErrInvalidContentRange;
    }
  }
  return out;
}

}  // namespace herald::download
