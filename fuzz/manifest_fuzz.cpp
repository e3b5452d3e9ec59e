// libFuzzer target for the patch manifest: any document a server sends must
// parse or be refused without a crash, and a document that validates must
// keep the promises the rest of patching relies on: no placed or retired path
// is forbidden, protected, or able to leave the client folder.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "manifest/manifest.h"

namespace {

using namespace herald::manifest;

void require(bool condition) {
  if (!condition) __builtin_trap();
}

bool staysInside(std::string_view path) {
  return !path.empty() && path.front() != '/' && path.find('\\') == std::string_view::npos &&
         path != ".." && !path.starts_with("../") && path.find("/../") == std::string_view::npos &&
         !path.ends_with("/..");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto m = Parse(bytes);
  if (!m) {
    require(m.error().Text().starts_with("manifest: "));
    return 0;
  }
  auto st = Validate(*m, "");
  if (!st) {
    require(st.error().Text().starts_with("manifest: "));
    return 0;
  }
  require(Validate(*m, m->Environment).has_value());
  const auto patterns = effectiveProtected(*m);
  for (const FileEntry& f : m->Files) {
    for (const std::string& dest : f.Dest) {
      const std::string placed = PlacedPath(dest, f.Path);
      require(staysInside(placed));
      require(!IsForbiddenPlacedPath(placed));
      require(!matchesProtected(placed, patterns));
    }
    for (char c : AssetURLName(f.Path)) require(c != '/' && c != ' ' && c != '?' && c != '#');
  }
  for (const RemoveEntry& r : m->Remove) {
    require(staysInside(r.Path));
    require(!IsForbiddenPlacedPath(r.Path));
    require(!matchesProtected(r.Path, patterns));
  }
  return 0;
}
