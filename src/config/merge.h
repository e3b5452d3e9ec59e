// Layering configuration documents over the built-in defaults.
#pragma once

#include <nlohmann/json.hpp>

namespace herald::config {

// The built-in defaults as a JSON object tree in which every member is present
// (empty strings, false and 0 included), in the documented member order.
nlohmann::ordered_json BaseTree();

// Merges `layer` into `tree`, member by member: two objects merge recursively;
// an empty string under the name "host" (at any depth) keeps the tree's value;
// anything else replaces the tree's value whole (lists included). Names are
// compared exactly. Values are moved out of `layer`, so deeply nested input is
// never copied recursively. Does nothing unless both are objects.
void MergeLayer(nlohmann::ordered_json& tree, nlohmann::ordered_json&& layer);

}  // namespace herald::config
