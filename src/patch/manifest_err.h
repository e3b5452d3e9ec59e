// Turning a failure to load a manifest into the player's sentence (private to
// the patch module). Each classifier returns an error carrying a
// ManifestError whose Detail is the redacted source.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace herald::patch {

// A failed fetch or read of the manifest: cancelled, a server status, an
// unusable document, or an unreachable server.
Error classifyManifestLoad(std::string_view source, std::string_view environment, const Error& err);
// A manifest whose signature did not verify, or a build that cannot verify.
Error classifySignature(std::string_view source, const Error& err);
// A manifest that did not parse or validate.
Error classifyManifestParse(std::string_view source, const Error& err);

// The source as it may be shown: an address without credentials, query or
// fragment; a local path as "file://host/path".
std::string manifestDetail(std::string_view source);

// "Live", "Test", "Local", another key as it is, or "this environment".
std::string envDisplayName(std::string_view environment);

}  // namespace herald::patch
