#include "base/json_parse.h"

#include <fmt/format.h>

namespace herald {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

int JSONNestingDepth(std::string_view text, int limit) {
  int depth = 0;
  int deepest = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;  // the escaped character cannot end the string
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > deepest) deepest = depth;
      if (deepest > limit) return deepest;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

std::string JSONExceptionText(const nlohmann::json::exception& e) {
  std::string_view text = e.what();
  if (text.starts_with("[json.exception.")) {
    if (auto close = text.find("] "); close != std::string_view::npos)
      text.remove_prefix(close + 2);
  }
  // The parser quotes the input it read last, which may be a password sent
  // to the bridge or anything a document carries: errors never repeat it.
  if (auto quoted = text.find("; last read: "); quoted != std::string_view::npos) {
    text = text.substr(0, quoted);
  }
  return std::string(text);
}

Result<nlohmann::ordered_json> ParseJSON(std::string_view text) {
  if (text.starts_with(kByteOrderMark)) {
    text.remove_prefix(kByteOrderMark.size());
    // The parser itself would skip one more mark; a second one is damage.
    if (text.starts_with(kByteOrderMark)) return Error("invalid JSON: a second byte-order mark");
  }
  if (JSONNestingDepth(text) > kMaxJSONDepth) {
    return Error(fmt::format("invalid JSON: nested deeper than {} levels", kMaxJSONDepth));
  }
  try {
    return nlohmann::ordered_json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    return Error(JSONExceptionText(e));
  }
}

}  // namespace herald
