/*
 * Looks up an embedded interface file by exact request path, serving the page for the root or an
 * empty path.
 */
#include "shell/assets.h"

namespace herald::shell {

const Asset* FindAsset(std::string_view path) {
  if (path == "/" || path.empty()) path = "/index.html";
  for (const Asset& asset : Assets()) {
    if (asset.path == path) return &asset;
  }
  return nullptr;
}

}  // namespace herald::shell
