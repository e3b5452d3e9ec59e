/*
 * Maps a file name to a Content-Type by testing its suffix against a fixed list in order,
 * returning application/octet-stream when none of them matches.
 */
#include "loopback/content_type.h"

namespace herald::loopback {

// Matching is case-sensitive and looks only at the suffix, so "a.HTML" gets
// application/octet-stream.
std::string_view ContentTypeFor(std::string_view path) {
  auto ends = [&](std::string_view ext) { return path.ends_with(ext); };
  if (ends(".html")) return "text/html; charset=utf-8";
  if (ends(".js")) return "text/javascript; charset=utf-8";
  if (ends(".css")) return "text/css; charset=utf-8";
  if (ends(".woff2")) return "font/woff2";
  if (ends(".woff")) return "font/woff";
  if (ends(".svg")) return "image/svg+xml";
  if (ends(".png")) return "image/png";
  if (ends(".json")) return "application/json";
  return "application/octet-stream";
}

}  // namespace herald::loopback
