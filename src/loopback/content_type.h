// The Content-Type a loopback server sends for a file, by its name.
#pragma once

#include <string_view>

namespace herald::loopback {

// The Content-Type for a file path or name: the interface's web formats and
// JSON; anything else is "application/octet-stream".
std::string_view ContentTypeFor(std::string_view path);

}  // namespace herald::loopback
