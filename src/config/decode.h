// Reading configuration documents: parsing a layer and decoding a tree into a
// Config leniently.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "config/config.h"

namespace herald::config {

// Parses a layer's bytes (after one leading UTF-8 byte-order mark) as a JSON
// object with its members in document order. Errors read "config: parse: %w".
// Never throws.
Result<nlohmann::ordered_json> ParseLayer(std::string_view bytes);

// Decodes `tree` over the built-in defaults. Member names match without regard
// to letter case (an exact name wins); unknown members are ignored; a null
// member keeps the default (a null list is an empty list, as it was written).
// A value of the wrong type fails with "<member path>: expected <type>, got
// <type>". Tips are returned as written (not yet sanitised).
Result<Config> DecodeConfig(const nlohmann::ordered_json& tree);

// A document on its own: ParseLayer, then DecodeConfig. Errors read
// "config: parse: %w".
Result<Config> DecodeDocument(std::string_view bytes);

}  // namespace herald::config
