// The embedded interface files (page, script, stylesheet, fonts), compiled
// into the executable from the front end's build output.
#pragma once

#include <span>
#include <string_view>

namespace herald::shell {

struct Asset {
  std::string_view path;  // "/index.html", "/assets/app.js", ...
  std::string_view bytes;
};

std::span<const Asset> Assets();
// The asset for a request path ("/" means "/index.html"), or nullptr.
const Asset* FindAsset(std::string_view path);

}  // namespace herald::shell
