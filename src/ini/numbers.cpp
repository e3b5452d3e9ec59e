/*
 * Turns the trimmed text of an INI value into an int64 or a double with std::from_chars;
 * numberText drops one leading plus sign, and parseNumber fails unless every remaining byte is
 * consumed.
 */
#include <charconv>
#include <string>

#include "base/strings.h"
#include "ini/ini.h"

namespace herald::ini {
namespace {

// The trimmed text without one leading "+", which from_chars does not take.
std::string_view numberText(std::string_view text) {
  text = TrimSpace(text);
  // A plus followed by a minus keeps its plus, so "+-5" fails in from_chars instead of reading as
  // -5.
  if (text.starts_with('+') && !text.substr(1).starts_with('-')) text.remove_prefix(1);
  return text;
}

template <class T>
Result<T> parseNumber(std::string_view text, const char* kind) {
  const std::string_view digits = numberText(text);
  T value{};
  const char* end = digits.data() + digits.size();
  auto [ptr, ec] = std::from_chars(digits.data(), end, value);
  if (ec != std::errc() || ptr != end || digits.empty()) {
    return Error(std::string("invalid ") + kind + ": " + Quote(TrimSpace(text)));
  }
  return value;
}

}  // namespace

Result<std::int64_t> ParseInt(std::string_view text) {
  return parseNumber<std::int64_t>(text, "integer");
}

Result<double> ParseFloat(std::string_view text) { return parseNumber<double>(text, "number"); }

}  // namespace herald::ini
