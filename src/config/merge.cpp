/*
 * Layers JSON configuration trees: BaseTree gives the defaults as a full object tree, and
 * MergeLayer lays each later layer over it in place.
 */
#include "config/merge.h"

#include "config/config.h"

namespace herald::config {

nlohmann::ordered_json BaseTree() { return ToJSON(Defaults()); }

void MergeLayer(nlohmann::ordered_json& tree, nlohmann::ordered_json&& layer) {
  if (!tree.is_object() || !layer.is_object()) return;
  for (auto& [name, value] : layer.items()) {
    auto it = tree.find(name);
    if (it != tree.end() && it->is_object() && value.is_object()) {
      MergeLayer(*it, std::move(value));
      continue;
    }
    // An empty host never clears a host from a lower layer.
    if (name == "host" && value.is_string() && value.get_ref<const std::string&>().empty() &&
        it != tree.end()) {
      continue;
    }
    // Members the tree lacks are added here, so unknown names pass through to the decoder.
    tree[name] = std::move(value);
  }
}

}  // namespace herald::config
