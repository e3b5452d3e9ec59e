// Parsing JSON that comes from outside the process (bridge bodies, files,
// network documents). Every such document goes through ParseJSON, so the
// same limits hold everywhere.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace herald {

// Deepest accepted nesting of arrays and objects. Deeper documents are refused
// before they are parsed: a tree that deep would overflow the stack when it is
// later copied or compared recursively.
inline constexpr int kMaxJSONDepth = 64;

// The deepest nesting of arrays and objects in `text`, counting brackets
// outside strings; stops counting once `limit` is exceeded.
int JSONNestingDepth(std::string_view text, int limit = kMaxJSONDepth);

// The library's exception message without its "[json.exception...] " tag.
std::string JSONExceptionText(const nlohmann::json::exception& e);

// Parses one complete JSON document. One leading UTF-8 byte-order mark is
// skipped; a second one, nesting deeper than kMaxJSONDepth, trailing content
// or any syntax error is an error whose text describes the fault (callers add
// their own context).
Result<nlohmann::ordered_json> ParseJSON(std::string_view text);

}  // namespace herald
