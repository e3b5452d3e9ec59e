// Small derived notions of the manifest: placed paths and payload names.
#include "manifest/manifest.h"

#include <fmt/format.h>

#include "base/strings.h"

namespace herald::manifest {
namespace {

// The characters a URL path segment keeps as they are.
bool keptInSegment(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '-':
    case '_':
    case '.':
    case '~':
    case '$':
    case '&':
    case '+':
    case ':':
    case '=':
    case '@':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string PlacedPath(std::string_view dest, std::string_view file) {
  if (dest == ".") return std::string(file);
  return fmt::format("{}/{}", dest, file);
}

std::string AssetURLName(std::string_view path) {
  const std::string flat = ReplaceAll(path, "/", "__");
  std::string out;
  out.reserve(flat.size());
  for (const char ch : flat) {
    const auto c = static_cast<unsigned char>(ch);
    if (keptInSegment(c)) {
      out += ch;
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

}  // namespace herald::manifest
